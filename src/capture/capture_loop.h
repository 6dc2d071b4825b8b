// The main loop of a capture: the passes of the real-time loop on the audio layer's
// offline clock. The music clock advances exactly 44,100 / fps frames per rendered frame,
// the flicker logic runs once per 20 ms of music time, and every frame and all the mixed
// audio go to the capture opened by openCapture. Nothing here reads the wall clock except
// the progress line on stderr.
#pragma once
#include <cstdint>

#include "platform/platform.h"

// How a capture loop ended. Anything but reaching the last beat leaves fewer frames
// than were asked for, and the exit code says so.
enum class CaptureStop {
    LastBeat,     // every frame asked for was drawn
    Interrupted,  // a signal asked the process to stop
    WindowClosed,
    Failed,       // a frame or the audio could not be written
    FatalError,   // an error reported on its own (a missing data file...) ended the loop
};

struct CaptureRun {
    CaptureStop stop = CaptureStop::LastBeat;
    int signal = 0;        // Interrupted: which
    uint64_t frames = 0;   // frames drawn
    float lastBeat = 0.0f; // the beat of the last frame drawn
};

// A window closed during a capture ends it with this code (a signal gives 128 + its number).
constexpr int EXIT_CAPTURE_WINDOW_CLOSED = 3;

// What the program does in one pass of the loop: draw the frame at `beat` into the back
// buffer (presenting the previous one first), and handle one window event (false when the
// loop must end).
struct CaptureLoopCalls {
    void (*drawFrame)(platform::Window* window, float beat);
    bool (*handleEvent)(const platform::Event& event);
};

// Which frames of a capture this process draws. Frame n of a capture shows music frame
// origin + n * 44100 D / N (rounded down) at N/D frames per second; the audio runs from
// the first frame drawn here to audioEnd. A whole capture draws from frame 0 to its last
// beat; a part of one split over processes (--jobs) draws firstFrame to lastFrame.
struct CaptureFrames {
    uint64_t origin = 0;                 // the music frame of frame 0 (--from)
    uint64_t firstFrame = 0;
    uint64_t lastFrame = UINT64_MAX;
    uint64_t audioEnd = 0;               // the music frame where the audio ends
};
// The music frame that frame n of a capture shows.
uint64_t captureMusicFrame(const CaptureFrames& frames, int fpsNumerator, int fpsDenominator, uint64_t n);
// How many frames a whole capture from `origin` to `lastBeat` draws (at least one), as
// runCaptureLoop counts them.
uint64_t captureFrameCount(uint64_t origin, uint64_t audioEnd, float lastBeat, int fpsNumerator, int fpsDenominator);

// Runs from frames.firstFrame (the music stream playing on the offline output from its
// music frame) to `lastBeat` or frames.lastFrame at fpsNumerator / fpsDenominator
// frames per second; the audio ends exactly at frames.audioEnd. Once per process.
CaptureRun runCaptureLoop(platform::Window* window, float lastBeat, int fpsNumerator, int fpsDenominator,
                          const CaptureFrames& frames, const CaptureLoopCalls& calls);

// Finishes the files of a capture (closeCapture) and says on stderr how it ended; returns
// the exit code.
int finishCapture(const CaptureRun& run);
