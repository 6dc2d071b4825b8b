// Runs the Linux program and the Windows program (under Wine) side by side for the
// Windows end-to-end tests: any command line, a working directory, a time limit, and
// stdout and stderr kept apart (fatal errors must reach stderr). When an assertion of a
// test fails, the runs it made since the previous failure are printed below it: the
// command line, how it ended, its stderr and the tail of its stdout.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;      // -1 when killed past the limit or ended by a signal
    bool timedOut = false;
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::string out, err;   // carriage returns removed: the Windows console ends lines with CR LF
};

// Runs `argv` (argv[0] looked up on the PATH) in `workingDirectory`, stdin from /dev/null.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      double timeLimitSeconds);

// The Linux build's program, and the command line that starts the Windows build's
// program: the Wine loader (VORNIKEL_WINE, default "wine") and the .exe in the folder
// VORNIKEL_WINDOWS_RUN_DIR. Empty when that variable is unset.
std::vector<std::string> linuxCommand(const std::vector<std::string>& args);
std::vector<std::string> windowsCommand(const std::vector<std::string>& args);
// The run folders (program, zene.ogg, data/) of both builds.
std::string linuxRunDirectory();
std::string windowsRunDirectory();

// A new empty folder under /tmp (removed by the caller).
std::string makeScratchFolder(const char* tag);
