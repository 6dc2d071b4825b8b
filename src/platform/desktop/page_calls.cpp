// What only a page needs of the platform, as both desktop backends answer it: a desktop
// program's swaps never suspend it, it plays its sound without asking the viewer first,
// and nobody watches its start-up's progress.
#include "platform/platform.h"

namespace platform {

void setSwapsYield(bool) {}
bool viewerStarted() { return true; }
void reportStartupProgress(float) {}
void reportShowPosition(float, bool) {}

}  // namespace platform
