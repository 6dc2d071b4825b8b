// Entry point: start-up in its fixed order behind the loading picture, the frame loop
// driven by the music's beat, and the shutdown.
//
// Sections: helpers (clearing, the loading fade, events, the run directory); one frame
// and the real-time loop; the capture clock and the capture loop; main (start-up steps,
// the loop, shutdown).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "assets/assets.h"
#include "platform/bass.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/capture.h"
#include "shell/gl_window.h"
#include "shell/music.h"
#include "shell/options.h"
#include "shell/scene_params.h"

namespace {

constexpr float LAST_BEAT = 400.0f;

void clearBuffers() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void resizeToClient(platform::Window* window) {
    int width = 0, height = 0;
    platform::clientSize(window, &width, &height);
    ResizeView(width, height);
}

// --timings: when each start-up step ended, in milliseconds after main was entered,
// printed at exit with the swap interval asked for and the peak resident size.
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

    void frameDrawn(float beat) {
        lastFrame = std::chrono::steady_clock::now();
        lastBeat = beat;
        if (frames++ == 0) {
            firstFrame = lastFrame;
            firstBeat = beat;
            double process = 0.0;
            platform::processorTimes(&firstFrameCpuMs, &process);
        }
    }
    void loopEnded() {
        double process = 0.0;
        platform::processorTimes(&loopEndCpuMs, &process);
    }

    void mark(const char* name) {
        if (count == MAX_STEPS) return;
        names[count] = name;
        platform::processorTimes(&threadCpuMs[count], &processCpuMs[count]);
        endsMs[count++] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    void print() const {
        std::fprintf(stderr, "timings: main entered at %lld ns unix time\n", startUnixNs);
        // The processor times tell the work apart from waiting for a busy machine.
        double previous = 0.0, previousThread = 0.0, previousProcess = 0.0;
        for (int i = 0; i < count; ++i) {
            std::fprintf(stderr,
                         "timings: %-18s ends %8.1f ms after main (%6.1f ms; processor: main thread %6.1f ms, "
                         "all threads %6.1f ms)\n",
                         names[i], endsMs[i], endsMs[i] - previous, threadCpuMs[i] - previousThread,
                         processCpuMs[i] - previousProcess);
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
        if (frames > 1) {
            double seconds = std::chrono::duration<double>(lastFrame - firstFrame).count();
            std::fprintf(stderr, "timings: %llu frames from beat %.2f to %.2f: %.1f frames/s\n",
                         static_cast<unsigned long long>(frames), static_cast<double>(firstBeat),
                         static_cast<double>(lastBeat), static_cast<double>(frames - 1) / seconds);
            // The drawing's own cost: the main thread's processor time (the scenes and the
            // GL driver's work on that thread, not its rasterizer threads), 0 when unknown.
            if (loopEndCpuMs > 0.0)
                std::fprintf(stderr, "timings: main thread processor %.2f ms a frame\n",
                             (loopEndCpuMs - firstFrameCpuMs) / static_cast<double>(frames - 1));
        }
    }
};
StartupTimings Timings;

// The loading picture fades to black in half a second and the screen stays black for
// the other half; the only wall-clock use of the demo.
void fadeLoadingPicture(platform::Window* window, GLuint loadingTexture) {
    uint32_t t0 = platform::tickCount();
    for (bool first = true;; first = false) {
        uint32_t elapsed = platform::tickCount() - t0;
        float t = static_cast<float>(elapsed) * 0.001f;
        float level = 1.0f - 2.0f * t;
        if (level < 0.0f) level = 0.0f;
        clearBuffers();
        glColor3f(level, level, level);
        DrawLoadingQuad(loadingTexture);
        platform::swapBuffers(window);
        if (first) Timings.mark("first fade frame");
        if (!(t < 1.0f)) break;
    }
}

// Window procedure: what each event does. Returns false when the loop must end.
bool handleEvent(const platform::Event& event) {
    switch (event.kind) {
    case platform::EventKind::Quit:
        return false;
    case platform::EventKind::KeyDown:
        return event.key != platform::KEY_ESCAPE;  // other keys are dropped
    case platform::EventKind::Close:
        platform::postQuit();  // the window is destroyed, which posts the quit message
        return true;
    case platform::EventKind::Resize:
        ResizeView(event.width, event.height);
        return true;
    case platform::EventKind::Other:
        return true;
    }
    return true;
}

// The demo's files are looked for in the working directory; when it holds neither
// "zene.ogg" nor the data directory, the executable's directory is used if it has them.
void findRunDirectory() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists("zene.ogg", ec) || fs::is_directory("data", ec)) return;
    const char* home = platform::executableDirectory();
    if (!home) return;
    fs::path dir(home);
    if (fs::exists(dir / "zene.ogg", ec) || fs::is_directory(dir / "data", ec)) fs::current_path(dir, ec);
}

// --show-hull: the UFO scene draws its procedural hull throughout its window.
bool ShowUfoHull = false;

// One frame: present the previous one, clear with the colour the previous frame's
// Timeline left, reset the fixed state, run the Timeline (with the one override the
// options allow) and draw the enabled scenes.
void drawFrame(platform::Window* window, float beat) {
    platform::swapBuffers(window);
    const float* clear = SceneParams.ClearColor;
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    clearBuffers();
    ResetFrameState();
    Timeline(beat);
    if (ShowUfoHull && SceneParams.UfoSceneEnabled) SceneParams.UfoHullShown = true;
    drawScenes(beat);
}

// Real-time play up to `lastBeat` (the show's last beat unless --to ends it earlier).
void runMainLoop(platform::Window* window, float lastBeat) {
    for (;;) {
        if (BeatTime() > lastBeat) return;
        platform::Event event;
        if (platform::peekEvent(&event)) {
            if (!handleEvent(event)) return;
            continue;
        }
        float beat = BeatTime();
        drawFrame(window, beat);
        Timings.frameDrawn(beat);
    }
}

constexpr uint32_t FLICKER_PERIOD_FRAMES = 882;  // 20 ms of music
constexpr uint32_t AUDIO_BLOCK_FRAMES = 4410;

// Capture: the music clock advances exactly 44,100 / fps frames per rendered frame, the
// flicker logic runs once per 20 ms of music time, and every frame and all the mixed
// audio are written out. Nothing here reads the wall clock except the progress line.
struct CaptureClock {
    uint64_t rendered = 0;      // frames mixed since the capture started
    uint64_t nextFlicker = 0;   // frame of the next flicker step
    uint64_t audioLimit = 0;    // frames of audio that go into the file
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

// The main loop of a capture: the same passes as the real-time loop, on the offline clock.
CaptureRun runCaptureLoop(platform::Window* window, const Options& options) {
    const float lastBeat = options.toBeat < LAST_BEAT ? options.toBeat : LAST_BEAT;
    uint64_t startFrame = BASS_ChannelGetPosition(MusicStream) / 4;
    static CaptureClock clock;
    uint64_t endFrame = MusicFrameOfBeat(lastBeat);
    clock.audioLimit = endFrame > startFrame ? endFrame - startFrame : 0;
    clock.flickerTick();  // the flicker thread's first step comes right after the music starts

    const uint64_t rate = options.fpsNumerator;
    const uint64_t scale = 44100ull * static_cast<uint64_t>(options.fpsDenominator);
    uint32_t startTick = platform::tickCount();
    CaptureRun run;
    bool stoppedFromWindow = false;  // closed, or Escape pressed in it
    for (;;) {
        if (BeatTime() > lastBeat) break;
        // Music shorter than the range loops and its beat starts again; the clock itself
        // bounds the capture then (two frames of slack keep the beat test in charge at
        // the boundary, where the float beat may round).
        if (clock.rendered > clock.audioLimit + 2) break;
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
            if (!handleEvent(event)) {
                // A quit that nobody outside asked for comes from a reported error.
                run.stop = stoppedFromWindow ? CaptureStop::WindowClosed : CaptureStop::FatalError;
                break;
            }
            continue;
        }
        float beat = BeatTime();
        drawFrame(window, beat);
        if (!captureFrame()) {
            run.stop = CaptureStop::Failed;
            break;
        }
        ++run.frames;
        run.lastBeat = beat;
        clock.advanceTo(run.frames * scale / rate);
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

}  // namespace

int main(int argc, char** argv) {
    platform::attachParentConsole();
    Options options;
    const char* optionError = nullptr;
    if (!parseOptions(argc, argv, &options, &optionError)) {
        std::fprintf(stderr, "vornikel: %s\n\n%s", optionError, usageText());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    const bool capturing = options.captureOut != nullptr;
    ShowUfoHull = options.showHull;
    std::string captureOut;
    if (capturing) {
        std::error_code ec;
        captureOut = std::filesystem::absolute(options.captureOut, ec).string();
        if (captureWantsVideo(captureOut.c_str())) {
            options.captureWidth &= ~1;  // the video encoders need even sizes
            options.captureHeight &= ~1;
        }
    }
    findRunDirectory();
    audioSetOutput(capturing ? AudioOutput::Offline : options.noSound ? AudioOutput::Silent : AudioOutput::Device);
    platform::setDialogsEnabled(options.dialogs && !capturing);
    platform::setSwapSync(!capturing && options.vsync ? platform::SwapSync::Synced : platform::SwapSync::Unsynced);
    platform::tuneAllocator();
    // A capture stopped from outside keeps what it has written and says so; the real-time
    // show ends on such a request as on any quit.
    if (capturing) platform::installInterruptHandlers();

    const char* platformError = nullptr;
    if (!platform::init(capturing, &platformError)) {
        platform::showErrorBox(nullptr, "OpenGL error", "Cannot create rendering context");
        std::fprintf(stderr, "(no display: %s)\n", platformError ? platformError : "unknown");
        return 1;
    }

    // 1-3: the window, a borderless topmost 500 x 500 popup at the top-left corner.
    platform::WindowConfig config{"Vornikel!", 0, 0, 500, 500, true, true, false};
    if (capturing) {
        config = platform::WindowConfig{"Vornikel!", 0, 0, options.captureWidth,
                                        options.captureHeight, false, false, true};
    } else if (options.windowed) {
        config = platform::WindowConfig{"Vornikel!", 0, 0, options.windowWidth,
                                        options.windowHeight, false, false, false};
    }
    const bool fullScreen = !capturing && !options.windowed;
    platform::Window* window = createMainWindow(config);
    if (!window) {
        platform::showErrorBox(nullptr, "OpenGL error", "Cannot create rendering context");
        return 1;
    }
    if (fullScreen) platform::hideCursor();
    platform::showWindow(window);

    // 4: the random table, before anything else may draw on the generator.
    if (!FillRandomTable()) return 1;

    // 5: the context and its extension check.
    GlWindow* glWindow = createGlWindow(window);
    if (!glWindow->status) return 1;

    // 6: full screen without a mode change; the title becomes the screen height. A
    // window of the user's own size keeps its name.
    if (fullScreen) {
        int screenWidth = 0, screenHeight = 0;
        platform::screenSize(&screenWidth, &screenHeight);
        char title[32];
        std::snprintf(title, sizeof title, "%i", screenHeight);
        platform::setWindowTitle(window, title);
        platform::setWindowBounds(window, 0, 0, screenWidth, screenHeight);
    }

    // 7: the fixed state and the view of the new client size.
    ResetFrameState();
    resizeToClient(window);
    ResetFrameState();
    Timings.mark("window and context");

    // 8: audio, and music that lasts to the run's last beat (looping music would wrap).
    if (const char* audioError = StartAudio()) {
        ReportFatalError(audioError);
        if (std::strcmp(audioError, "Can't initialize device") == 0)
            std::fprintf(stderr, "vornikel: no audio device; --nosound plays without sound\n");
    } else if (const char* lengthError = CheckMusicLength(capturing ? options.toBeat : SHOW_MUSIC_BEATS)) {
        ReportFatalError(lengthError);
    }
    Timings.mark("audio");

    // 9-10: the window shown over two cleared frames.
    platform::showWindow(window);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    clearBuffers();
    platform::swapBuffers(window);
    clearBuffers();
    platform::swapBuffers(window);
    glFlush();

    // 11: the loading picture.
    GLuint loadingTexture = LoadLoadingTexture();
    glColor3f(1.0f, 1.0f, 1.0f);
    DrawLoadingQuad(loadingTexture);
    platform::swapBuffers(window);
    Timings.mark("loading picture");

    // 12-14: the flicker thread (suspended), the textures, the flicker table.
    platform::Thread* flickerThread =
        capturing ? nullptr : platform::createSuspendedTicker(FlickerTick, nullptr, FLICKER_PERIOD_MS, 4096);
    LoadTextures();
    Timings.mark("textures");
    FlickerTrack = createFlickerTrack();

    // 15-16: the scenes, and the warm-up draws while drawing is still suppressed.
    buildScenes();
    Timings.mark("scenes");
    warmUpScenes();
    Timings.mark("warm-up");

    // 17: keep the textures drawn every frame resident.
    const GLclampf highestPriority = 1.0f;
    glPrioritizeTextures(1, &GrainTexture, &highestPriority);
    glPrioritizeTextures(1, &FractalTexture, &highestPriority);
    glPrioritizeTextures(1, &KavicsCubeMap, &highestPriority);

    // 18-21: the loading picture fades out and goes; the view fits the client again.
    ResetFrameState();
    fadeLoadingPicture(window, loadingTexture);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clearBuffers();
    platform::swapBuffers(window);
    if (loadingTexture) glDeleteTextures(1, &loadingTexture);
    clearBuffers();
    platform::swapBuffers(window);
    resizeToClient(window);

    // 22-23: the music starts before the flicker thread runs.
    if (capturing || options.hasStart) {
        float first = capturing ? options.fromBeat : options.startBeat;
        BASS_ChannelSetPosition(MusicStream, static_cast<uint64_t>(MusicFrameOfBeat(first)) * 4);
    }
    BASS_ChannelPlay(MusicStream, false);
    bool captureOpen = false;
    const char* captureError = nullptr;
    CaptureRun captureRun;
    if (capturing) {
        int width = 0, height = 0;
        platform::clientSize(window, &width, &height);
        captureOpen = openCapture(captureOut.c_str(), width, height, options.fpsNumerator,
                                  options.fpsDenominator, &captureError);
        if (captureOpen) captureRun = runCaptureLoop(window, options);
    } else {
        platform::resumeThread(flickerThread);
        runMainLoop(window, options.toBeat < LAST_BEAT ? options.toBeat : LAST_BEAT);
        Timings.loopEnded();
    }

    // Shutdown: fade the music out over 200 ms, then tear down. The offline clock only
    // moves when it is told to, so a capture runs the fade itself (not recorded).
    BASS_ChannelSlideAttributes(MusicStream, -1, -2, -101, 200);
    while (BASS_ChannelIsSliding(MusicStream)) {
        if (capturing) audioRenderOffline(FLICKER_PERIOD_FRAMES, nullptr);
        else platform::sleepMs(1);
    }
    BASS_Free();
    int exitCode = 0;
    if (capturing && !captureOpen) {
        std::fprintf(stderr, "vornikel: %s\n", captureError ? captureError : "capture failed");
        exitCode = 1;
    } else if (capturing) {
        exitCode = finishCapture(captureRun);
    }
    destroyScenes();
    destroyGlWindow(glWindow);
    FreeAligned(RandomTable);
    RandomTable = nullptr;
    std::fflush(stdout);
    if (options.timings) Timings.print();
    std::fflush(stderr);
    std::_Exit(exitCode);  // the flicker thread is never stopped; process exit ends it
}
