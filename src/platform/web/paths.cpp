// The browser's file system: the packaged zene.ogg and data/ at its root, which is also
// the working directory.
#include "platform/platform.h"

namespace platform {
// A page has no executable folder: the working directory holds the files.
const char* executableDirectory() { return nullptr; }

const char* dataDirectory() { return "data/"; }

// The page mirrors the POSIX command line's options and messages.
HostSystem hostSystem() { return HostSystem::Posix; }
}  // namespace platform
