// Time: the millisecond tick, sleeping, whether the build has threads, and tickers (a
// step run every period on a thread of their own, or by the main thread where there are
// no threads). tickCount and sleepMs may be called from any thread; tickers are made
// and resumed on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

uint32_t tickCount();  // milliseconds, wraps at 2^32
void sleepMs(uint32_t milliseconds);

// Whether this build has threads. The browser build is single-threaded (so that the site
// runs from any static web server). The program's workers are std::threads, started only
// where this is true; a job that the browser needs too (decoding, filling rings) runs on
// the thread that waits for its result when no worker starts (no threads, or
// std::system_error). The tickers below are another thing: periodic steps the platform
// runs, on threads of their own where there are threads.
#ifdef __EMSCRIPTEN__
constexpr bool THREADS_AVAILABLE = false;
#else
constexpr bool THREADS_AVAILABLE = true;
#endif

// A ticker calls `step(argument)`, then sleeps `periodMs`, forever, from resumeThread on:
// created suspended, never stopped. With threads it is a thread of its own, on the
// system's default stack (megabytes; `stackBytes` is the least the step needs). Where
// there are no threads, the main thread runs a step that has come due whenever it passes
// through swapBuffers, sleepMs or peekEvent: once however late, since the step reads its
// own clock. There, while a sound card plays whose callback runs on the main thread (the
// browser), that callback runs the steps instead, every `periodMs` of the sound: each
// just before the piece of the mix at its time, reading the music position of that piece
// (the flicker sound switches on its own 20 ms of music, as with a thread). Null when no
// thread can be created.
struct Thread;
using TickFunction = void (*)(void* argument);
Thread* createSuspendedTicker(TickFunction step, void* argument, uint32_t periodMs, size_t stackBytes);
void resumeThread(Thread* thread);  // null: nothing

}  // namespace platform
