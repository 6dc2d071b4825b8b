// Interrupt requests through POSIX signals: the handler only stores the signal's number
// (a lock-free sig_atomic_t, the one thing a handler may safely touch); the main loop
// reads it between frames.
#include <signal.h>

#include <initializer_list>

#include "platform/platform.h"

namespace platform {

namespace {

volatile sig_atomic_t receivedSignal = 0;

void rememberSignal(int signal) {
    if (receivedSignal == 0) receivedSignal = signal;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = rememberSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write in progress finishes instead of failing with EINTR
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int interruptSignal() { return receivedSignal; }

const char* interruptSignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

}  // namespace platform
