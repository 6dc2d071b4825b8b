// Where the program and its files are, and the conventions of the system it was built
// for. Main thread.
#pragma once

namespace platform {

// The folder of the running executable, ending in a separator; null when unknown.
// The string lives until process exit.
const char* executableDirectory();

// The family of systems the program was built for, for texts that name its conventions
// (the help's paths, its video encoder and the meaning of its exit codes).
enum class HostSystem { Posix, Windows };
HostSystem hostSystem();

// The data folder as file names are written under it: "data" and the platform's path
// separator ("data/" here, "data\\" on Windows).
const char* dataDirectory();

}  // namespace platform
