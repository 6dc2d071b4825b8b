#include "run_program.h"
#include "../e2e/wait_child.h"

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
    if (argv.empty()) return result;
    std::string scratch = makeScratchFolder("run");
    std::string outPath = scratch + "/out", errPath = scratch + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workingDirectory.c_str()) != 0) _exit(127);
        redirect(outPath, 1);
        redirect(errPath, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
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
    result.out = readText(outPath);
    result.err = readText(errPath);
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
    std::vector<std::string> command = {wine && *wine ? wine : "wine", windowsRunDirectory() + "/vornikel.exe"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string makeScratchFolder(const char* tag) {
    std::string pattern = std::string("/tmp/vornikel-wine-") + tag + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}
