/*
 * Collects wall-clock and processor times while the program runs and prints them to stderr in one
 * go. mark records the end of each start-up step, frameDrawn follows the real-time frames, and
 * loopEnded takes the closing processor time, which print needs for its cost per frame. The stored
 * times are running totals; print turns them into differences.
 */
#include "app/startup_timings.h"

#include <cstdio>

#include "platform/platform.h"

void StartupTimings::frameDrawn(float beat) {
    lastFrame = std::chrono::steady_clock::now();
    lastBeat = beat;
    // The first processor reading is taken after the first frame is drawn, so it pairs with frames
    // - 1 later frames.
    if (frames++ == 0) {
        firstFrame = lastFrame;
        firstBeat = beat;
        double process = 0.0;
        platform::processorTimes(&firstFrameCpuMs, &process);
    }
}

void StartupTimings::loopEnded() {
    double process = 0.0;
    platform::processorTimes(&loopEndCpuMs, &process);
}

void StartupTimings::mark(const char* name) {
    // Once the arrays are full, further steps are dropped silently.
    if (count == MAX_STEPS) return;
    names[count] = name;
    platform::processorTimes(&threadCpuMs[count], &processCpuMs[count]);
    // count moves on only here, after the other arrays have used the same index.
    endsMs[count++] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void StartupTimings::print() const {
    std::fprintf(stderr, "timings: main entered at %lld ns unix time\n", startUnixNs);
    // The processor times tell the work apart from waiting for a busy machine.
    double previous = 0.0, previousThread = 0.0, previousProcess = 0.0;
    for (int i = 0; i < count; ++i) {
        std::fprintf(stderr,
                     "timings: %-18s ends %8.1f ms after main (%6.1f ms; processor: main thread %6.1f ms, "
                     "all threads %6.1f ms)\n",
                     names[i], endsMs[i], endsMs[i] - previous, threadCpuMs[i] - previousThread,
                     processCpuMs[i] - previousProcess);
        // Steps ending at 120 ms and 200 ms thus print as lasting 120 and 80.
        previous = endsMs[i];
        previousThread = threadCpuMs[i];
        previousProcess = processCpuMs[i];
    }
    int asked[2];
    int n = platform::swapIntervalsAsked(asked);
    std::fprintf(stderr, "timings: swap interval asked:");
    for (int i = 0; i < n; ++i) std::fprintf(stderr, " %d", asked[i]);
    std::fprintf(stderr, "\ntimings: peak resident %.1f MB\n",
                 static_cast<double>(platform::peakResidentBytes()) / (1024.0 * 1024.0));
    // Frames are counted but intervals are timed: 301 frames over 10 seconds give 30.0 frames/s. A
    // single frame spans no time and has no rate.
    if (frames > 1) {
        double seconds = std::chrono::duration<double>(lastFrame - firstFrame).count();
        std::fprintf(stderr, "timings: %llu frames from beat %.2f to %.2f: %.1f frames/s\n",
                     static_cast<unsigned long long>(frames), static_cast<double>(firstBeat),
                     static_cast<double>(lastBeat), static_cast<double>(frames - 1) / seconds);
        // The drawing's own cost: the main thread's processor time (the scenes and the GL
        // driver's work on that thread, not its rasterizer threads); none where unknown.
        if (loopEndCpuMs > 0.0)
            std::fprintf(stderr, "timings: main thread processor %.2f ms a frame\n",
                         (loopEndCpuMs - firstFrameCpuMs) / static_cast<double>(frames - 1));
    }
}
