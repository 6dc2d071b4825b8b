// A ticker on a platform with threads: a std::thread of its own that waits for
// resumeThread, then steps and sleeps until the process exits.
#include "platform/platform.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

// Lives as long as its thread, which is never joined: to process exit.
struct Thread {
    TickFunction step = nullptr;
    void* argument = nullptr;
    uint32_t periodMs = 0;
    std::mutex lock;
    std::condition_variable resumed;
    bool running = false;  // guarded by lock
};

namespace {
void tickerLoop(Thread* ticker) {
    {
        std::unique_lock<std::mutex> hold(ticker->lock);
        ticker->resumed.wait(hold, [ticker] { return ticker->running; });
    }
    for (;;) {
        ticker->step(ticker->argument);
        sleepMs(ticker->periodMs);
    }
}
}  // namespace

// The thread gets the system's default stack (megabytes on both desktops), more than any
// step asks for, so stackBytes needs no request of its own here.
Thread* createSuspendedTicker(TickFunction step, void* argument, uint32_t periodMs, size_t) {
    Thread* ticker = new Thread;
    ticker->step = step;
    ticker->argument = argument;
    ticker->periodMs = periodMs;
    try {
        std::thread(tickerLoop, ticker).detach();
    } catch (const std::system_error&) {
        delete ticker;
        return nullptr;
    }
    return ticker;
}

void resumeThread(Thread* thread) {
    if (!thread) return;
    {
        std::lock_guard<std::mutex> hold(thread->lock);
        thread->running = true;
    }
    thread->resumed.notify_one();
}

}  // namespace platform
