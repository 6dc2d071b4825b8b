// Runs the real demo binary as a child process for end-to-end tests: arguments, extra
// environment, working directory, a time limit, and its exit code and output.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;      // -1 when killed for running past the limit
    bool timedOut = false;
    std::string output;     // stdout and stderr together
};

struct RunOptions {
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=VALUE, added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;
    std::string workingDirectory = VORNIKEL_RUN_DIR;
    double timeLimitSeconds = 120.0;
};

// Starts the binary; returns its pid (output goes to `outputFile`).
int startBinary(const RunOptions& options, const std::string& outputFile);
// Waits for `pid` up to the limit (killing it past that) and collects the result.
RunResult waitBinary(int pid, const std::string& outputFile, double timeLimitSeconds);
RunResult runBinary(const RunOptions& options);
// Creates <dir>/data and links into it every data file the build made, except the one
// named `except` (a test that brings its own version of it).
void linkBuildData(const std::string& dir, const std::string& except = "");

// Tests that open a window skip without one (run them under xvfb-run).
inline bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// Runs a shell command and returns its standard output (trailing newline removed).
std::string shellOutput(const std::string& command);
