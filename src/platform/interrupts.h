// Requests to stop from outside the program (Ctrl+C, a signal).
#pragma once

namespace platform {

// Requests to stop from outside (POSIX: SIGINT, SIGTERM, SIGHUP). Once the handlers are
// installed such a request no longer ends the process: interruptSignal() returns the
// number of the first one received (0 while none has come) and the main loop decides
// what to keep. The handlers only set that number. A write into a pipe whose reader has
// gone then fails with an error instead of ending the process. Call once, before init.
void installInterruptHandlers();
int interruptSignal();
// The conventional name of an interrupt signal ("SIGTERM"), for messages.
const char* interruptSignalName(int signal);

}  // namespace platform
