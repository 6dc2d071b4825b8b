// Waits for a child process with a time limit, for the test programs that run the demo.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

struct ChildEnd {
    int exitCode = -1;  // -1 when killed past the limit or ended by a signal
    bool timedOut = false;
    int signal = 0;     // the signal that ended it (SIGKILL past the limit), 0 when it exited
};

// Polls `pid` until it ends; past `timeLimitSeconds` it is killed and reported as timed out.
inline ChildEnd waitChild(pid_t pid, double timeLimitSeconds) {
    ChildEnd end;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeLimitSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            end.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!end.timedOut && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}
