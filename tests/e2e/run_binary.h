// Runs the real demo binary as a child process for end-to-end tests: arguments, extra
// environment, working directory, a time limit, and its exit code and output.
//
// Every run started here is recorded for the test that started it. When an assertion of
// that test fails, the runs it made since the previous failure are printed below the
// failure: the command line (working directory and environment included), how the run
// ended, its whole stderr and the tail of its stdout; a run still going is shown with its
// output so far. A run the test has not waited for when it ends (an assertion returned
// early) is killed with its process group, so no process outlives its test.
#pragma once
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int exitCode = -1;      // -1 when killed for running past the limit or ended by a signal
    bool timedOut = false;
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::string output;     // stdout, then stderr
    std::string command;    // the command line, as a shell would take it
};

struct RunOptions {
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=VALUE, added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;
    std::string workingDirectory = VORNIKEL_RUN_DIR;
    double timeLimitSeconds = 120.0;
    std::string binary = VORNIKEL_BINARY;  // another copy of the demo, for runs that need one
    bool needsDisplay = false;  // without DISPLAY, run it under a virtual display of its own
};

// Starts the binary in a process group of its own; returns its pid.
int startBinary(const RunOptions& options);
// Waits for a run started by startBinary up to the limit (killing it past that) and
// collects the result.
RunResult waitBinary(int pid, double timeLimitSeconds);
RunResult runBinary(const RunOptions& options);
// True while the run `pid` goes on (it has not ended, or has not been waited for).
bool stillRunning(int pid);
// Stops the run `pid` (SIGSTOP) and returns once all its threads have stopped (a signal
// is delivered asynchronously: kill() returns before that); false when it has ended.
bool pauseRun(int pid);
// Lets a paused run go on (SIGCONT).
void resumeRun(int pid);

// Polls `condition` every 20 ms until it holds (true), or the run `pid` ends or `seconds`
// pass without it (false). The limit only bounds a failing wait; no test relies on how
// fast the program is.
bool waitWhileRunning(int pid, double seconds, const std::function<bool()>& condition);

// The sound of a real-time run, written to a file by SDL's disk driver as it plays:
// silence until the music starts.
struct SoundFile {
    explicit SoundFile(std::string file) : path(std::move(file)) {}
    std::string path;
    std::vector<std::string> environment() const;  // for RunOptions::env
    // True once the file holds a sample that is not zero: the music has started. Each
    // call reads only what was added since the last one.
    bool musicStarted();

private:
    long long checked = 0;
    bool started = false;
};

// Creates <dir>/data and links into it every data file the build made, except the one
// named `except` (a test that brings its own version of it).
void linkBuildData(const std::string& dir, const std::string& except = "");

// A new empty folder under the temporary directory, /tmp/vornikel-<tag>-XXXXXX ("" when
// it cannot be made); the caller removes it.
std::string makeScratchDir(const char* tag);

// Tests that open a window skip without one (run them under scripts/with_display.sh).
inline bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// Runs a shell command and returns its standard output (trailing newline removed).
std::string shellOutput(const std::string& command);

// Installs the failure reports described above; the test program's main calls it once.
void reportRunsOfFailingTests();
