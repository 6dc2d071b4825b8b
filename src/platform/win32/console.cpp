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

#include <io.h>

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

// Unbuffered, as the C runtime leaves a stream on a console: progress lines and errors
// appear as they are written.
void reopenOnConsole(std::FILE* stream, DWORD which) {
    if (!std::freopen("CONOUT$", "w", stream)) return;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

void attachParentConsole() {
    const bool outKept = writableStandardHandle(STD_OUTPUT_HANDLE);
    const bool errorKept = writableStandardHandle(STD_ERROR_HANDLE);
    if (outKept && errorKept) return;
    // A process that already has a console is refused with ERROR_ACCESS_DENIED; it
    // writes to the one it has.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return;  // started without a console (a double-click)
    // The C runtime bound stdout and stderr to the missing handles when it started, so
    // the streams are reopened on the console's output. Programs started later (the video
    // encoder) take the standard handles, so those name the console too.
    if (!outKept) reopenOnConsole(stdout, STD_OUTPUT_HANDLE);
    if (!errorKept) reopenOnConsole(stderr, STD_ERROR_HANDLE);
}

}  // namespace platform
