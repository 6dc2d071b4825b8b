// The browser: the console (dialogs.h). The program's stdout and stderr already go to
// the browser's console.
#include "platform/dialogs.h"

namespace platform {
void attachParentConsole() {}
}  // namespace platform
