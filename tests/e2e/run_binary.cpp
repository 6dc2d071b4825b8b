/*
 * Starts the binary under test as a child process, collects its output in files and waits for it,
 * pauses it or kills it. startBinary forks and records the start in Runs; waitBinary ends the run
 * through endRun, reads the files back and stores the result in the same record. A GoogleTest
 * listener uses these records to print a test's runs below a failed assertion, and kills what the
 * test left running. Checks on a live child use waitid with WNOWAIT, so that the exit status stays
 * there for the one waitpid in endRun.
 */
#include "run_binary.h"
#include "wait_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One start of the binary, kept until the test program ends so that a failing test can
// show it.
struct Run {
    int pid = 0;
    std::string command;
    std::string outPath, errPath;  // its stdout and stderr
    bool ended = false;
    RunResult result;
    bool reported = false;         // shown below a failure
    bool reportedEnded = false;    // ... after it had ended
};

// Grows for the whole program, so an index stays valid, while a pointer into it lasts only until
// the next startBinary.
std::vector<Run> Runs;
size_t FirstRunOfTest = 0;  // Runs[FirstRunOfTest..] belong to the running test
std::string ScratchFolder;  // the runs' output files, removed when the program ends

// A folder of this test program's own, so that parallel test programs never share a file.
const std::string& scratchFolder() {
    // Made on first use, so a program that starts no run leaves no folder behind.
    if (ScratchFolder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "vornikel-e2e-runs-XXXXXX").string();
        if (mkdtemp(pattern.data())) ScratchFolder = pattern;
    }
    return ScratchFolder;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quoted for a POSIX shell when it holds anything but plain characters.
std::string quoted(const std::string& word) {
    // An empty word also goes on to the quoting and comes out as '', or it would vanish from the
    // printed command.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-+=/.,:@%") == std::string::npos)
        return word;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Skips ended runs, because the system may give the number of a reaped process to a later one.
Run* findRun(int pid) {
    for (Run& run : Runs)
        if (run.pid == pid && !run.ended) return &run;
    return nullptr;
}

// The last `count` lines of `text`, and how many lines were left out before them.
std::string lastLines(const std::string& text, size_t count, size_t* leftOut) {
    // Walks back from the end, one newline per line. For "a\nb\nc\n" and a count of 2, `at` goes
    // from 5 to 3, then the newline at 1 completes the count and `at` becomes 2: "b\nc\n" is
    // returned with one line left out.
    size_t lines = 0, at = text.size();
    // A final newline closes the last line and does not begin another, so it is not counted.
    if (at > 0 && text[at - 1] == '\n') --at;
    while (at > 0) {
        size_t newline = text.rfind('\n', at - 1);
        if (++lines == count) {
            at = newline == std::string::npos ? 0 : newline + 1;
            break;
        }
        at = newline == std::string::npos ? 0 : newline;
    }
    *leftOut = 0;
    for (size_t i = 0; i < at; ++i) *leftOut += text[i] == '\n';
    return text.substr(at);
}

void printStream(const char* name, const std::string& text, size_t maxLines) {
    if (text.empty()) {
        std::printf("  %s: (empty)\n", name);
        return;
    }
    size_t leftOut = 0;
    std::string shown = lastLines(text, maxLines, &leftOut);
    if (leftOut > 0)
        std::printf("  %s, its last %zu lines (%zu before them left out):\n", name, maxLines, leftOut);
    else
        std::printf("  %s:\n", name);
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) std::printf("    | %s\n", line.c_str());
}

void printRun(size_t index) {
    Run& run = Runs[index];
    std::printf("[ run %zu of this test ] %s\n", index - FirstRunOfTest + 1, run.command.c_str());
    siginfo_t info{};
    // WNOWAIT peeks at a run that has ended without reaping it, so the test's own waitBinary still
    // gets the exit status. The si_pid check is needed because waitid also returns 0 when nothing
    // has ended yet.
    const bool unreaped = !run.ended && waitid(P_PID, run.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                          info.si_pid == run.pid;
    if (unreaped && info.si_code == CLD_EXITED)
        std::printf("  exit code %d (not yet waited for by the test)\n", info.si_status);
    else if (unreaped)
        std::printf("  ended by signal %d (%s) (not yet waited for by the test)\n", info.si_status,
                    strsignal(info.si_status));
    else if (!run.ended)
        std::printf("  still running (pid %d); its output so far:\n", run.pid);
    else if (run.result.timedOut)
        std::printf("  killed past its time limit\n");
    else if (run.result.signal != 0)
        std::printf("  ended by signal %d (%s)\n", run.result.signal, strsignal(run.result.signal));
    else
        std::printf("  exit code %d\n", run.result.exitCode);
    printStream("stderr", readText(run.errPath), 400);
    printStream("stdout", readText(run.outPath), 40);
    run.reported = true;
    // A run printed while still going keeps this false, so a later failure prints it again once it
    // has ended, with its final output.
    run.reportedEnded = run.ended;
}

// Waits up to the limit for the run `pid` to end (killing it past that), then ends what
// it started and left behind (its process group still exists while the run is not yet
// reaped, so its number cannot have been given to anything else), then reaps it.
ChildEnd endRun(pid_t pid, double timeLimitSeconds) {
    ChildEnd end;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Zeroed on each pass: with WNOHANG a return of 0 may mean that nothing has ended, and
        // then si_pid stays 0.
        siginfo_t info{};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;  // not our child
        if (info.si_pid == pid) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeLimitSeconds) {
            end.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The negative number addresses the whole process group. A leader that has already exited
    // keeps its exit status, as a signal does not change a process waiting to be reaped.
    kill(-pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return end;
    // A run that exits by itself between the time limit and the kill still counts as timed out, so
    // its exit code is not taken.
    if (WIFEXITED(status) && !end.timedOut) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// Ends a run the test did not wait for, with whatever it started.
void killRun(Run& run) {
    // With a limit of 0 the run gets no time to finish: it is killed as soon as the clock has
    // moved on from the start of the wait.
    ChildEnd end = endRun(run.pid, 0);
    run.ended = true;
    run.result.exitCode = -1;
    run.result.signal = end.signal;
}

class FailureReporter : public ::testing::EmptyTestEventListener {
    // Moves the window to the runs still to come, so a failure does not show those of earlier
    // tests.
    void OnTestStart(const ::testing::TestInfo&) override { FirstRunOfTest = Runs.size(); }

    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        if (!part.failed()) return;
        // Several failures in one test print a run once, or twice when it was first shown while
        // still going and has ended since.
        for (size_t i = FirstRunOfTest; i < Runs.size(); ++i)
            if (!Runs[i].reported || (Runs[i].ended && !Runs[i].reportedEnded)) printRun(i);
        std::fflush(stdout);
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        for (size_t i = FirstRunOfTest; i < Runs.size(); ++i) {
            if (Runs[i].ended) continue;
            killRun(Runs[i]);
            std::printf("[ run %zu of this test ] still running when the test ended: killed (pid %d)\n",
                        i - FirstRunOfTest + 1, Runs[i].pid);
        }
        std::fflush(stdout);
    }

    // Catches runs started outside a test, such as in a suite's set-up, which OnTestEnd does not
    // reach. They are ended before the folder holding their output files is removed.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        for (Run& run : Runs)
            if (!run.ended) killRun(run);
        if (!ScratchFolder.empty()) {
            std::error_code ec;
            fs::remove_all(ScratchFolder, ec);
        }
    }
};

}  // namespace

// GoogleTest's listener list takes ownership of the reporter and deletes it, so there is no delete
// here.
void reportRunsOfFailingTests() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureReporter);
}

std::string makeScratchDir(const char* tag) {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and afterwards
    // holds the real name. The caller removes the folder.
    std::string pattern = (fs::temp_directory_path() / (std::string("vornikel-") + tag + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : "";
}

// Links the files instead of copying them, so a test can leave one out or add its own beside them
// without touching the build's folder. Errors go to `ec` and are not reported: without the build's
// data the folder just stays empty.
void linkBuildData(const std::string& dir, const std::string& except) {
    std::error_code ec;
    fs::create_directories(dir + "/data", ec);
    for (const auto& entry : fs::directory_iterator(VORNIKEL_RUN_DIR "/data", ec)) {
        if (entry.path().filename() == except) continue;
        fs::create_symlink(entry.path(), fs::path(dir) / "data" / entry.path().filename(), ec);
    }
}

int startBinary(const RunOptions& options) {
    std::vector<std::string> argv;
    // The wrapper becomes the program that is started and receives the binary and its arguments as
    // its own, so the returned pid is then the wrapper's.
    if (options.needsDisplay && !haveDisplay()) argv.push_back(VORNIKEL_WITH_DISPLAY);
    argv.push_back(options.binary);
    argv.insert(argv.end(), options.args.begin(), options.args.end());

    Run run;
    // This text is only for the failure report; the child is started with execv and no shell.
    run.command = "cd " + quoted(options.workingDirectory) + " &&";
    if (!options.unsetEnv.empty()) {
        run.command += " env";
        for (const std::string& name : options.unsetEnv) run.command += " -u " + name;
    }
    for (const std::string& entry : options.env) run.command += " " + quoted(entry);
    for (const std::string& word : argv) run.command += " " + quoted(word);
    // Counted over the whole program and not per test, so no run overwrites the output of an
    // earlier one.
    const size_t index = Runs.size();
    run.outPath = scratchFolder() + "/run" + std::to_string(index) + ".out";
    run.errPath = scratchFolder() + "/run" + std::to_string(index) + ".err";
    // O_CLOEXEC closes these descriptors when the binary starts; the copies that dup2 makes as 1
    // and 2 do not inherit the flag and stay open.
    const int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group: whatever it starts (ffmpeg, a virtual display) ends with it.
        setpgid(0, 0);
        for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
        for (const std::string& entry : options.env) {
            size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        // Comes before execv, so a relative path to the binary is resolved from the working
        // directory. A failure here shows up as exit code 127, as in a shell, with the reason in
        // the stderr file.
        if (chdir(options.workingDirectory.c_str()) != 0) {
            if (err >= 0) dprintf(err, "cannot enter %s: %s\n", options.workingDirectory.c_str(), std::strerror(errno));
            _exit(127);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        std::vector<char*> pointers;
        for (std::string& word : argv) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        // Returns only on failure; by then stderr already leads to the run's file, so the message
        // lands in its output.
        execv(pointers[0], pointers.data());
        std::fprintf(stderr, "cannot start %s: %s\n", pointers[0], std::strerror(errno));
        _exit(127);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (pid > 0) setpgid(pid, pid);  // also here, so that it holds before the child runs
    run.pid = pid;
    Runs.push_back(run);
    return pid;
}

RunResult waitBinary(int pid, double timeLimitSeconds) {
    // The pointer stays valid through endRun, which adds nothing to Runs.
    Run* run = findRun(pid);
    ChildEnd end = endRun(pid, timeLimitSeconds);
    RunResult result;
    result.exitCode = end.exitCode;
    result.timedOut = end.timedOut;
    result.signal = end.signal;
    if (!run) return result;
    result.command = run->command;
    // All of stdout, then all of stderr: the order in which the two were written relative to each
    // other is lost.
    result.output = readText(run->outPath) + readText(run->errPath);
    run->ended = true;
    run->result = result;
    return result;
}

bool stillRunning(int pid) {
    siginfo_t info{};
    // Ended but not yet reaped counts as ended; the wait does not reap it.
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid;
}

bool pauseRun(int pid) {
    // The signal is only a request, so the loop waits until the system reports the stop; true
    // means the process has really halted. It gives up when the run ends or after 60 seconds.
    if (kill(pid, SIGSTOP) != 0) return false;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        siginfo_t info{};
        // Only stops are asked for, so an ended run is not reaped here.
        if (waitid(P_PID, pid, &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid) return true;
        if (!stillRunning(pid)) return false;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > 60) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void resumeRun(int pid) { kill(pid, SIGCONT); }

bool waitWhileRunning(int pid, double seconds, const std::function<bool()>& condition) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (condition()) return true;
        // The condition is asked once more, since the run may have fulfilled it between the last
        // check and its end.
        if (!stillRunning(pid)) return condition();
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> SoundFile::environment() const {
    // SDL's disk driver writes the samples to this file instead of playing them, so no sound
    // device is needed.
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path};
}

bool SoundFile::musicStarted() {
    if (started) return true;
    std::ifstream in(path, std::ios::binary);
    // Continues where the last call stopped, so repeated polling of a growing file reads only the
    // new bytes. Any byte other than zero counts as music, and the answer then stays true.
    in.seekg(checked);
    char buffer[65536];
    while (!started && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) {
        for (std::streamsize i = 0; i < in.gcount() && !started; ++i) started = buffer[i] != 0;
        checked += in.gcount();
    }
    return started;
}

RunResult runBinary(const RunOptions& options) {
    return waitBinary(startBinary(options), options.timeLimitSeconds);
}

std::string shellOutput(const std::string& command) {
    std::string out;
    // Captures stdout only and drops the exit status, so a failed popen and a command that prints
    // nothing both give an empty string.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
