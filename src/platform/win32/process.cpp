// Other programs through the Windows command shell (cmd.exe, which _popen and system use).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/process.h"

namespace platform {

// The folders of PATH (after the executable's own and the current one, as the shell
// looks), with ".exe" added to a name without extension.
bool findProgram(const std::string& program) {
    char path[MAX_PATH];
    return SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, path, nullptr) != 0;
}

// Binary mode: the frames go through unchanged, with no LF turned into CR LF. cmd.exe /c
// drops the first and the last double quote of a command that starts with one (a quoted
// program path), so the command goes in one more pair of quotes and keeps its own.
std::FILE* openWritePipe(const char* command) {
    std::string line = "\"" + std::string(command) + "\"";
    return _popen(line.c_str(), "wb");
}

bool closePipe(std::FILE* pipe) { return pipe && _pclose(pipe) == 0; }

// Quoted for the C runtime's command-line parser: backslashes are literal except before
// a double quote, where they are doubled, and a double quote is written \". Inside the
// quotes cmd.exe leaves the text alone (spaces, &, |, <, >), except that it still expands
// %NAME% where NAME is a set variable; paths holding that pattern are not supported.
std::string quoteArgument(const std::string& text) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
            quoted += '"';
        } else {
            quoted.append(backslashes, '\\');
            quoted += c;
        }
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');  // before the closing quote
    return quoted + "\"";
}

}  // namespace platform
