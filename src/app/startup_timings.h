// --timings: when each start-up step ended, in milliseconds after main was entered,
// printed at exit with the swap interval asked for and the peak resident size.
#pragma once
#include <chrono>
#include <cstdint>

struct StartupTimings {
    static constexpr int MAX_STEPS = 12;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long long startUnixNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    const char* names[MAX_STEPS];
    double endsMs[MAX_STEPS];
    double threadCpuMs[MAX_STEPS];   // processor time of the main thread at each end
    double processCpuMs[MAX_STEPS];  // and of all threads (workers included)
    int count = 0;
    // Real-time frames: how many were drawn, and the time and beat of the first and last.
    uint64_t frames = 0;
    std::chrono::steady_clock::time_point firstFrame, lastFrame;
    float firstBeat = 0.0f, lastBeat = 0.0f;
    // Processor time of the main thread at the first frame and when the loop ended.
    double firstFrameCpuMs = 0.0, loopEndCpuMs = 0.0;

    // A real-time frame drawn at `beat`.
    void frameDrawn(float beat);
    // The real-time loop has ended (after its last frame).
    void loopEnded();
    // The end of a start-up step; `name` must live until print. At most MAX_STEPS count.
    void mark(const char* name);
    // Everything on stderr, one "timings:" line each.
    void print() const;
};
