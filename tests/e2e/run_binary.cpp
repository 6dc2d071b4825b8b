#include "run_binary.h"
#include "wait_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

void linkBuildData(const std::string& dir, const std::string& except) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir + "/data", ec);
    for (const auto& entry : fs::directory_iterator(VORNIKEL_RUN_DIR "/data", ec)) {
        if (entry.path().filename() == except) continue;
        fs::create_symlink(entry.path(), fs::path(dir) / "data" / entry.path().filename(), ec);
    }
}

int startBinary(const RunOptions& options, const std::string& outputFile) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Child.
    for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
    for (const std::string& entry : options.env) {
        size_t eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    if (chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char*> argv;
    std::string binary = VORNIKEL_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> args = options.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

RunResult waitBinary(int pid, const std::string& outputFile, double timeLimitSeconds) {
    RunResult result;
    ChildEnd end = waitChild(pid, timeLimitSeconds);
    result.exitCode = end.exitCode;
    result.timedOut = end.timedOut;
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

RunResult runBinary(const RunOptions& options) {
    char name[] = "/tmp/vornikel-e2e-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    int pid = startBinary(options, name);
    RunResult result = waitBinary(pid, name, options.timeLimitSeconds);
    std::remove(name);
    return result;
}

std::string shellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
