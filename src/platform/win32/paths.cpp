// Where the executable lives, for finding the demo's files when started elsewhere, and
// how data file names are written.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {
// The executable's folder with its trailing backslash, in the ANSI code page that the C
// library's narrow file calls use; empty when it cannot be found or written that way.
std::string findExecutableDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // truncated: try a larger buffer
    }
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::string();
    path.resize(slash + 1);
    BOOL lossy = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (bytes <= 0 || lossy) return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(bytes) - 1);  // without the terminator
    return narrow;
}
}  // namespace

const char* executableDirectory() {
    static const std::string directory = findExecutableDirectory();  // lives until exit
    return directory.empty() ? nullptr : directory.c_str();
}

const char* dataDirectory() { return "data\\"; }

HostSystem hostSystem() { return HostSystem::Windows; }

}  // namespace platform
