// Where the executable lives, for finding the demo's files when started elsewhere, and
// how data file names are written.
#include <SDL2/SDL.h>

#include "platform/platform.h"

namespace platform {
const char* executableDirectory() {
    static char* directory = SDL_GetBasePath();  // owned until process exit
    return directory;
}

const char* dataDirectory() { return "data/"; }

HostSystem hostSystem() { return HostSystem::Posix; }
}  // namespace platform
