// The capture's main loop and how a capture ends.
#include "capture/capture_loop.h"

#include <cstdio>

#include "audio/mixer.h"
#include "capture/capture.h"
#include "shell/music.h"

namespace {

constexpr uint32_t AUDIO_BLOCK_FRAMES = 4410;

// The offline music clock: mixes the audio up to a frame, keeps what belongs in the file
// and steps the flicker logic every 20 ms of music.
struct CaptureClock {
    uint64_t rendered = 0;      // the music frame mixed up to
    uint64_t nextFlicker = 0;   // music frame of the next flicker step
    uint64_t audioLimit = 0;    // the music frame up to which the audio goes into the file
    bool audioOk = true;
    int16_t mix[AUDIO_BLOCK_FRAMES * 2];

    void advanceTo(uint64_t target) {
        while (rendered < target) {
            uint64_t step = target - rendered;
            if (nextFlicker - rendered < step) step = nextFlicker - rendered;
            if (step > AUDIO_BLOCK_FRAMES) step = AUDIO_BLOCK_FRAMES;
            audioRenderOffline(static_cast<uint32_t>(step), mix);
            if (rendered < audioLimit) {
                uint64_t keep = audioLimit - rendered < step ? audioLimit - rendered : step;
                if (!captureAudio(mix, static_cast<uint32_t>(keep))) audioOk = false;
            }
            rendered += step;
            if (rendered == nextFlicker) flickerTick();
        }
    }
    void flickerTick() {
        flickerStep(BeatTime());
        nextFlicker += FLICKER_PERIOD_FRAMES;
    }
};

void printProgress(uint64_t frame, float beat, uint32_t startTick, bool force) {
    static uint32_t lastPrint = 0;
    uint32_t now = platform::tickCount();
    if (!force && now - lastPrint < 250) return;
    lastPrint = now;
    double seconds = (now - startTick) * 0.001;
    double rate = seconds > 0.0 ? static_cast<double>(frame) / seconds : 0.0;
    std::fprintf(stderr, "\rcapture: frame %llu  beat %.2f  %.1f frames/s   ",
                 static_cast<unsigned long long>(frame), static_cast<double>(beat), rate);
    std::fflush(stderr);
}

}  // namespace

uint64_t captureMusicFrame(const CaptureFrames& frames, int fpsNumerator, int fpsDenominator, uint64_t n) {
    return frames.origin + n * (44100ull * static_cast<uint64_t>(fpsDenominator)) / static_cast<uint64_t>(fpsNumerator);
}

uint64_t captureFrameCount(uint64_t origin, uint64_t audioEnd, float lastBeat, int fpsNumerator, int fpsDenominator) {
    const CaptureFrames frames{origin, 0, UINT64_MAX, audioEnd};
    const uint64_t limit = audioEnd > origin ? audioEnd - origin : 0;
    uint64_t n = 1;  // the first frame is always drawn
    for (;; ++n) {
        const uint64_t at = captureMusicFrame(frames, fpsNumerator, fpsDenominator, n);
        if (BeatFromPosition(at * 4) > lastBeat || at - origin > limit + 2) return n;
    }
}

CaptureRun runCaptureLoop(platform::Window* window, float lastBeat, int fpsNumerator, int fpsDenominator,
                          const CaptureFrames& frames, const CaptureLoopCalls& calls) {
    // Where the music was put (without music, the position the capture would have had).
    const uint64_t startFrame = captureMusicFrame(frames, fpsNumerator, fpsDenominator, frames.firstFrame);
    static CaptureClock clock;
    clock.rendered = startFrame;
    clock.audioLimit = frames.audioEnd;
    // The flicker thread's first step comes right after the music starts. The steps keep
    // their places every 20 ms from the music's start, so that a capture from a later
    // beat switches the flicker where a capture from 0 does: its first step is the one
    // a capture from 0 took last.
    const uint64_t sinceStep = startFrame % FLICKER_PERIOD_FRAMES;
    flickerStep(BeatFromPosition((startFrame - sinceStep) * 4));
    clock.nextFlicker = startFrame - sinceStep + FLICKER_PERIOD_FRAMES;

    const uint64_t rate = fpsNumerator;
    const uint64_t scale = 44100ull * static_cast<uint64_t>(fpsDenominator);
    uint32_t startTick = platform::tickCount();
    CaptureRun run;
    bool stoppedFromWindow = false;  // closed, or Escape pressed in it
    for (;;) {
        // The first frame is always drawn: the music frame nearest to --from can lie a hair
        // past that beat, and --from B --to B still asks for the frame at B.
        if (run.frames > 0 && BeatTime() > lastBeat) break;
        if (frames.firstFrame + run.frames > frames.lastFrame) break;
        // Music shorter than the range loops and its beat starts again; the clock itself
        // bounds the capture then (two frames of slack keep the beat test in charge at
        // the boundary, where the float beat may round).
        if (clock.rendered - frames.origin > (clock.audioLimit > frames.origin ? clock.audioLimit - frames.origin : 0) + 2)
            break;
        if (int signal = platform::interruptSignal()) {
            run.stop = CaptureStop::Interrupted;
            run.signal = signal;
            break;
        }
        platform::Event event;
        if (platform::peekEvent(&event)) {
            if (event.kind == platform::EventKind::Close ||
                (event.kind == platform::EventKind::KeyDown && event.key == platform::KEY_ESCAPE))
                stoppedFromWindow = true;
            if (!calls.handleEvent(event)) {
                // A quit that nobody outside asked for comes from a reported error.
                run.stop = stoppedFromWindow ? CaptureStop::WindowClosed : CaptureStop::FatalError;
                break;
            }
            continue;
        }
        float beat = BeatTime();
        calls.drawFrame(window, beat);
        if (!captureFrame()) {
            run.stop = CaptureStop::Failed;
            break;
        }
        ++run.frames;
        run.lastBeat = beat;
        clock.advanceTo(frames.origin + (frames.firstFrame + run.frames) * scale / rate);
        printProgress(run.frames, beat, startTick, false);
        if (!clock.audioOk) {
            run.stop = CaptureStop::Failed;
            break;
        }
    }
    // The audio file ends exactly at --to, even when the last frame stopped short of it;
    // a capture stopped early keeps the audio of its frames only.
    if (run.stop == CaptureStop::LastBeat) clock.advanceTo(clock.audioLimit);
    printProgress(run.frames, run.lastBeat, startTick, true);
    std::fputc('\n', stderr);
    if (!clock.audioOk && run.stop == CaptureStop::LastBeat) run.stop = CaptureStop::Failed;
    return run;
}

// Finishes the files of a capture and says how it ended; returns the exit code.
int finishCapture(const CaptureRun& run) {
    const bool early = run.stop != CaptureStop::LastBeat;
    CaptureTotals totals{0, 0};
    const char* error = nullptr;
    const bool written = closeCapture(early, &totals, &error);
    if (!written || run.stop == CaptureStop::Failed) {
        std::fprintf(stderr, "vornikel: capture failed: %s\n", error ? error : "a frame could not be written");
        return 1;
    }
    const double seconds = static_cast<double>(totals.audioFrames) / 44100.0;
    switch (run.stop) {
    case CaptureStop::LastBeat:
        return 0;
    case CaptureStop::Interrupted:
        std::fprintf(stderr,
                     "vornikel: capture interrupted by %s after %llu frames (last at beat %.2f); "
                     "the audio is cut to them (%.3f s)\n",
                     platform::interruptSignalName(run.signal), static_cast<unsigned long long>(totals.frames),
                     static_cast<double>(run.lastBeat), seconds);
        return 128 + run.signal;
    case CaptureStop::WindowClosed:
        std::fprintf(stderr,
                     "vornikel: capture stopped by closing its window after %llu frames (last at beat %.2f); "
                     "the audio is cut to them (%.3f s); exit code %d\n",
                     static_cast<unsigned long long>(totals.frames), static_cast<double>(run.lastBeat), seconds,
                     EXIT_CAPTURE_WINDOW_CLOSED);
        return EXIT_CAPTURE_WINDOW_CLOSED;
    case CaptureStop::FatalError:
        std::fprintf(stderr, "vornikel: capture failed: stopped by the error above after %llu frames\n",
                     static_cast<unsigned long long>(totals.frames));
        return 1;
    case CaptureStop::Failed:
        break;
    }
    return 1;
}

