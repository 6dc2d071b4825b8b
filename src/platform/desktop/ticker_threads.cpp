// A ticker on a platform with threads: a thread of its own that steps and sleeps.
#include "platform/platform.h"

namespace platform {

namespace {
struct Ticker {
    TickFunction step;
    void* argument;
    uint32_t periodMs;
};

int tickerLoop(void* data) {
    const Ticker* ticker = static_cast<const Ticker*>(data);
    for (;;) {
        ticker->step(ticker->argument);
        sleepMs(ticker->periodMs);
    }
    return 0;
}
}  // namespace

Thread* createSuspendedTicker(TickFunction step, void* argument, uint32_t periodMs, size_t stackBytes) {
    Ticker* ticker = new Ticker{step, argument, periodMs};  // lives as long as its thread: to process exit
    Thread* thread = createSuspendedThread(tickerLoop, ticker, stackBytes);
    if (!thread) delete ticker;
    return thread;
}

}  // namespace platform
