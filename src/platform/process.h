// Running other programs (the video encoder): the check that one is installed, a pipe
// into its standard input, and quoting for the platform's command shell.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// True when `program` is found on the PATH (asked once per program and process).
bool programOnPath(const char* program);
// Starts `command` through the command shell with a binary pipe into its standard input;
// null when it cannot be started.
std::FILE* openWritePipe(const char* command);
// Closes the pipe and waits for the command: true when it exited with status 0.
bool closePipe(std::FILE* pipe);
// `text` as one argument of a command line for the platform's command shell.
std::string quoteArgument(const std::string& text);

}  // namespace platform
