// Standard output and error of the windowed Windows program. A GUI-subsystem program gets
// no console from Windows: a double-click opens no console window behind the demo, but
// typed in cmd its output would go nowhere. So at start-up:
// - a stream already sent to a file or pipe (`vornikel --help > help.txt`, a test, Wine
//   started from a shell) is kept as it is;
// - otherwise the program joins the console of the process that started it, if there is
//   one, and writes there;
// - with no such console (double-click) nothing changes: the output is lost, and errors
//   still show their dialog.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

// A handle the C runtime can write through: a file, a pipe, or a character device such
// as NUL or a console the program already shares. A GUI program started without
// redirection has none (null), or one that no longer names anything (unknown type).
bool writableStandardHandle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attachParentConsole() {
    const bool outKept = writableStandardHandle(STD_OUTPUT_HANDLE);
    const bool errorKept = writableStandardHandle(STD_ERROR_HANDLE);
    if (outKept && errorKept) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started without a console
    // The C runtime bound stdout and stderr to the missing handles when it started, so
    // the streams are reopened on the console's output.
    if (!outKept && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!errorKept && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace platform
