// Linux: the console (dialogs.h). A Linux program always keeps the terminal or
// redirections it was started with.
#include "platform/dialogs.h"

namespace platform {
void attachParentConsole() {}
}  // namespace platform
