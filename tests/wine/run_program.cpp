/*
 * Starts a program in a forked child with stdout and stderr sent to files in a scratch folder,
 * waits for it under a time limit, and returns how it ended together with the text read back.
 * Finished runs also go into a list shared with a GoogleTest listener, which empties it when a
 * test starts and prints the runs not yet shown when an assertion fails. The command builders
 * supply the argument lists, taking the program's place from build-time macros for Linux and from
 * environment variables for Windows.
 */
#include "run_program.h"
#include "../e2e/wait_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The runs of the running test, shown below its failing assertions.
struct Shown {
    std::string command;
    ProgramRun run;
    // Set once the run has been printed, so a test with several failing assertions shows it a
    // single time.
    bool reported = false;
};
std::vector<Shown> RunsOfTest;

// Gives a line that can be pasted into a shell: {"wine", "a.exe"} in /tmp/x becomes cd '/tmp/x' &&
// 'wine' 'a.exe'.
std::string commandLine(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    std::string line = "cd '" + workingDirectory + "' &&";
    for (const std::string& word : argv) line += " '" + word + "'";
    return line;
}

void printLines(const char* name, const std::string& text, size_t maxLines) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.empty()) {
        std::printf("  %s: (empty)\n", name);
        return;
    }
    const size_t first = lines.size() > maxLines ? lines.size() - maxLines : 0;
    if (first > 0)
        std::printf("  %s, its last %zu lines (%zu before them left out):\n", name, maxLines, first);
    else
        std::printf("  %s:\n", name);
    for (size_t i = first; i < lines.size(); ++i) std::printf("    | %s\n", lines[i].c_str());
}

class FailureReporter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { RunsOfTest.clear(); }
    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        if (!part.failed()) return;
        for (size_t i = 0; i < RunsOfTest.size(); ++i) {
            Shown& shown = RunsOfTest[i];
            if (shown.reported) continue;
            std::printf("[ run %zu of this test ] %s\n", i + 1, shown.command.c_str());
            // The time limit is tested first, so a killed run is reported as such whatever its
            // signal field holds.
            if (shown.run.timedOut)
                std::printf("  killed past its time limit\n");
            else if (shown.run.signal != 0)
                std::printf("  ended by signal %d\n", shown.run.signal);
            else
                std::printf("  exit code %d\n", shown.run.exitCode);
            printLines("stderr", shown.run.err, 400);
            printLines("stdout", shown.run.out, 40);
            shown.reported = true;
        }
        std::fflush(stdout);
    }
};

// Installed before main runs: the test program uses GoogleTest's own main.
const bool ReporterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureReporter);
    // The value itself carries nothing: initializing the constant is what runs the lambda. The
    // listener list owns the reporter from then on and deletes it.
    return true;
}();

// A file that cannot be opened reads as empty text.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    std::string clean;
    clean.reserve(s.size());
    for (char c : s)
        if (c != '\r') clean += c;
    return clean;
}

void redirect(const std::string& path, int fd) {
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    dup2(file, fd);
    close(file);
}
}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      double timeLimitSeconds) {
    ProgramRun result;
    // windowsCommand returns an empty list when its folder is unset; the result then keeps
    // exitCode -1 and the run is not recorded.
    if (argv.empty()) return result;
    std::string scratch = makeScratchFolder("run");
    std::string outPath = scratch + "/out", errPath = scratch + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes its copy of the stdio buffers. 127 is also what a shell returns for a command it
        // cannot find.
        if (chdir(workingDirectory.c_str()) != 0) _exit(127);
        redirect(outPath, 1);
        redirect(errPath, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // execvp wants writable strings and a null pointer after the last one, hence the copy.
        std::vector<std::string> args = argv;
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    ChildEnd end = waitChild(pid, timeLimitSeconds);
    result.exitCode = end.exitCode;
    result.timedOut = end.timedOut;
    result.signal = end.signal;
    result.out = readText(outPath);
    result.err = readText(errPath);
    RunsOfTest.push_back({commandLine(argv, workingDirectory), result});
    // rmdir removes empty folders only, so both files have to go first.
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    rmdir(scratch.c_str());
    return result;
}

std::string linuxRunDirectory() { return VORNIKEL_RUN_DIR; }

std::string windowsRunDirectory() {
    const char* dir = std::getenv("VORNIKEL_WINDOWS_RUN_DIR");
    return dir ? dir : "";
}

std::vector<std::string> linuxCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command = {VORNIKEL_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> windowsCommand(const std::vector<std::string>& args) {
    if (windowsRunDirectory().empty()) return {};
    const char* wine = std::getenv("VORNIKEL_WINE");
    // An empty VORNIKEL_WINE counts as unset. The program's path must stay the second word: the
    // missing-file test replaces it by index.
    std::vector<std::string> command = {wine && *wine ? wine : "wine", windowsRunDirectory() + "/vornikel.exe"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string makeScratchFolder(const char* tag) {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // on failure the caller gets "".
    std::string pattern = std::string("/tmp/vornikel-wine-") + tag + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}
