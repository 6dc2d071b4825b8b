// Interrupt requests on Windows: Ctrl+C and Ctrl+Break in the console. The console calls
// the handler on a thread of its own; it only stores the number (SIGINT for both, as the C
// runtime reports them), and the main loop reads it between frames.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/platform.h"

namespace platform {

namespace {

std::atomic<int> receivedSignal{0};

BOOL WINAPI rememberConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the default: end the process
    int none = 0;
    receivedSignal.compare_exchange_strong(none, SIGINT);
    return TRUE;
}

}  // namespace

void installInterruptHandlers() { SetConsoleCtrlHandler(rememberConsoleEvent, TRUE); }

int interruptSignal() { return receivedSignal.load(); }

const char* interruptSignalName(int signal) {
    switch (signal) {
    case SIGINT: return "Ctrl+C";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

}  // namespace platform
