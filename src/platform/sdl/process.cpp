// Other programs through the POSIX shell.
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/process.h"

namespace platform {

bool findProgram(const std::string& program) {
    std::string command = "command -v " + quoteArgument(program) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The command runs in a session of its own: a Ctrl+C in the terminal reaches the whole
// foreground process group, and the encoder must not end halfway while we still decide
// what to keep; it ends when its input does.
std::FILE* openWritePipe(const char* command) {
    std::string line = std::string("exec setsid ") + command;
    return popen(line.c_str(), "w");
}

bool closePipe(std::FILE* pipe) { return pipe && pclose(pipe) == 0; }

std::string quoteArgument(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace platform
