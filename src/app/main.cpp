// Entry point: start-up in its fixed order behind the loading picture, the frame loop
// driven by the music's beat (or the capture loop, capture/capture_loop.h), and the
// shutdown.
//
// Sections: helpers (clearing, the loading fade, events, the run directory); one frame
// and the real-time loop; main (start-up steps, the loop, shutdown).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/options.h"
#include "app/startup_timings.h"
#include "assets/assets.h"
#include "audio/mixer.h"
#include "capture/capture.h"
#include "capture/capture_loop.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "scenes/scene_list.h"
#include "scenes/scene_seek.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/gl_window.h"
#include "shell/music.h"
#include "shell/scene_params.h"
#include "shell/show_controls.h"

namespace {

constexpr float LAST_BEAT = 400.0f;

void clearBuffers() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void resizeToClient(platform::Window* window) {
    int width = 0, height = 0;
    platform::clientSize(window, &width, &height);
    ResizeView(width, height);
}

// Filled as start-up goes on; printed at exit with --timings.
StartupTimings Timings;

// The end of a start-up step, and how far start-up has come (0 to 1, by the steps'
// usual share of its time) for a page that shows a progress bar.
void startupStep(const char* name, float done) {
    Timings.mark(name);
    platform::reportStartupProgress(done);
}

// Where the sound waits for the viewer's go-ahead (a browser page's click), start-up is
// done by now: the loading picture stays on screen, redrawn when the window changes size,
// until the viewer starts the show. Keys meanwhile are the page's, not the show's. False
// when the run was ended instead.
bool waitForViewer(platform::Window* window, GLuint loadingTexture) {
    while (!platform::viewerStarted()) {
        platform::Event event;
        bool redraw = false;
        while (platform::peekEvent(&event)) {
            if (event.kind == platform::EventKind::Quit) return false;  // a fatal error's, say
            if (event.kind == platform::EventKind::Resize) {
                ResizeView(event.width, event.height);
                redraw = true;
            }
        }
        if (redraw) {
            clearBuffers();
            glColor3f(1.0f, 1.0f, 1.0f);
            DrawLoadingQuad(loadingTexture);
            platform::swapBuffers(window);
        } else {
            platform::sleepMs(20);
        }
    }
    return true;
}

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
    case platform::EventKind::SeekTo:  // the main loop's (a seek outside it does nothing)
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

// --log-controls: each control key's effect on stderr.
bool LogControls = false;

// The beats at which the show's parts begin, from the scene table: where Page Up and
// Page Down land.
struct PartStarts {
    float beats[32];
    int count = 0;
};

PartStarts partStarts() {
    PartStarts starts;
    int count = 0;
    const ShowPart* parts = showParts(&count);
    for (int i = 0; i < count && starts.count < 32; ++i) starts.beats[starts.count++] = parts[i].firstBeat;
    return starts;
}

// What the viewer's keys have made of real-time play.
struct ViewerState {
    bool paused = false;
    bool redraw = false;  // paused: the held picture must be drawn again (a seek, a resize)
    float shownBeat = 0.0f;  // the beat of the last frame drawn
};

bool seekTo(float target, float lastBeat, ViewerState* play);

// Carries out a control key. False when it ends the show: a seek past the last beat
// ends it as reaching that beat does.
bool applyControl(Control control, float lastBeat, ViewerState* play) {
    if (control == Control::PauseOrResume) {
        // The music is paused where it is heard, and resumes from there.
        const float heard = BeatTime();
        if (play->paused) resumeShowSound();
        else pauseShowSound();
        play->paused = !play->paused;
        if (LogControls)
            std::fprintf(stderr, "vornikel: %s at beat %.3f\n", play->paused ? "paused" : "resumed",
                         play->paused ? heard : BeatTime());
        platform::reportShowPosition(play->paused ? PausedBeat() : BeatTime(), play->paused);
        return true;
    }
    const float beat = play->paused ? play->shownBeat : BeatTime();
    static const PartStarts starts = partStarts();
    const float target = controlTarget(control, beat, lastBeat, starts.beats, starts.count);
    if (LogControls) std::fprintf(stderr, "vornikel: %s: beat %.3f -> %.3f\n", controlName(control), beat, target);
    return seekTo(target, lastBeat, play);
}

// Moves real-time play to `target` (0 at the least). False when it lies past the last
// beat: that ends the show as reaching the last beat does.
bool seekTo(float target, float lastBeat, ViewerState* play) {
    if (target > lastBeat) return false;
    const uint32_t frame = MusicFrameOfBeat(target > 0.0f ? target : 0.0f);
    seekShowSound(frame);
    seekScenes(frame, REAL_TIME_FRAME_GRID);
    play->redraw = true;
    platform::reportShowPosition(play->paused ? PausedBeat() : BeatTime(), play->paused);
    return true;
}

// Keys pressed during start-up and the loading picture's fade wait in the queue: they
// are the page's or the loading's, not the show's, and only Escape keeps its meaning.
// False when a queued event ends the run.
bool dropKeysOfStartUp() {
    platform::Event event;
    while (platform::peekEvent(&event)) {
        if (event.kind == platform::EventKind::KeyDown && event.key != platform::KEY_ESCAPE) continue;
        if (!handleEvent(event)) return false;
    }
    return true;
}

// Real-time play up to `lastBeat` (the show's last beat unless --to ends it earlier),
// with the viewer's controls. A paused show keeps its last picture on screen and draws
// it again only when a seek or the window asks for it.
void runMainLoop(platform::Window* window, float lastBeat) {
    if (!dropKeysOfStartUp()) return;
    ViewerState play;
    for (;;) {
        if (!play.paused && BeatTime() > lastBeat) return;
        platform::Event event;
        if (platform::peekEvent(&event)) {
            const Control control =
                event.kind == platform::EventKind::KeyDown ? controlOfKey(event.key) : Control::None;
            if (control != Control::None) {
                if (!applyControl(control, lastBeat, &play)) return;
                continue;
            }
            if (event.kind == platform::EventKind::SeekTo) {
                if (!seekTo(static_cast<float>(event.key) * 0.001f, lastBeat, &play)) return;
                continue;
            }
            if (!handleEvent(event)) return;
            if (event.kind == platform::EventKind::Resize) play.redraw = true;
            continue;
        }
        // Paused, the picture holds the beat the sound resumes at (an output that holds
        // seconds of mix plays them on at no volume, and its clock runs on).
        float beat = play.paused ? PausedBeat() : BeatTime();
        if (play.paused) {
            if (!play.redraw) {
                platform::sleepMs(5);
                continue;
            }
            // Drawn twice: the second presents the first (a frame is shown when the next
            // one begins) and leaves the same picture in the back buffer.
            drawFrame(window, beat);
            drawFrame(window, beat);
            play.redraw = false;
            play.shownBeat = beat;
            continue;
        }
        play.redraw = false;
        play.shownBeat = beat;
        drawFrame(window, beat);
        Timings.frameDrawn(beat);
    }
}

// --capture OUT --jobs N: the capture's frames split into N ranges, each rendered by a
// process of its own (this program with --part FIRST,LAST), which finds the scenes and
// the sound at its first frame as one process has them there; then their audio joined.
int runCaptureJobs(int argc, char** argv, const Options& options, const std::string& out) {
    const float lastBeat = options.toBeat < LAST_BEAT ? options.toBeat : LAST_BEAT;
    const uint64_t origin = MusicFrameOfBeat(options.fromBeat);
    const uint64_t end = std::max<uint64_t>(MusicFrameOfBeat(lastBeat), origin);
    const uint64_t total = captureFrameCount(origin, end, lastBeat, options.fpsNumerator, options.fpsDenominator);
    const int jobs = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(options.jobs), total));
    const char* error = nullptr;
    if (!prepareCaptureFolder(out.c_str(), &error)) {
        std::fprintf(stderr, "vornikel: %s\n", error);
        return 1;
    }
    // The same program with the same options, less --jobs.
    const char* home = platform::executableDirectory();
    const std::string program =
        (std::filesystem::path(home ? home : "") / std::filesystem::path(argv[0]).filename()).string();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--jobs") {
            ++i;
            continue;
        }
        if (arg.rfind("--jobs=", 0) != 0) arguments.push_back(arg);
    }
    return runCaptureParts(program, arguments, out.c_str(), total, jobs);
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
    if (options.version) {
        std::fputs(versionText(), stdout);
        return 0;
    }
    if (options.listScenes) {
        std::fputs(sceneListJson().c_str(), stdout);
        return 0;
    }
    const bool capturing = options.captureOut != nullptr;
    // A video that cannot be encoded is refused before anything is written, rather than
    // written as a folder of frames under the video's name.
    if (capturing && captureNamesVideo(options.captureOut) && !videoEncoderFound()) {
        const std::string out = options.captureOut;
        std::fprintf(stderr,
                     "vornikel: --capture %s asks for a video, which is written through ffmpeg, and ffmpeg\n"
                     "was not found on the PATH. Install ffmpeg, or capture to a folder of PNG frames and\n"
                     "audio.wav instead: --capture %s\n",
                     out.c_str(), out.substr(0, out.size() - 4).c_str());
        return 2;
    }
    ShowUfoHull = options.showHull;
    SceneParams.ReduceFlashes = options.reduceFlashes;
    LogControls = options.logControls;
    std::string captureOut;
    if (capturing) {
        std::error_code ec;
        captureOut = std::filesystem::absolute(options.captureOut, ec).string();
        if (captureWantsVideo(captureOut.c_str())) {
            options.captureWidth &= ~1;  // the video encoders need even sizes
            options.captureHeight &= ~1;
        }
    }
    if (capturing && options.jobs > 1 && !options.hasPart) return runCaptureJobs(argc, argv, options, captureOut);
    if (options.hasPart) setCapturePart(options.partFirst);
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
        printWindowFailureReason();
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
    startupStep("window and context", 0.1f);

    // 8: audio, and music that lasts to the run's last beat (looping music would wrap).
    if (const char* audioError = StartAudio()) {
        platform::fatalError(audioError);
        if (std::strcmp(audioError, "Can't initialize device") == 0)
            std::fprintf(stderr, "vornikel: no audio device; --nosound plays without sound\n");
    } else if (const char* lengthError = CheckMusicLength(capturing ? options.toBeat : SHOW_MUSIC_BEATS)) {
        platform::fatalError(lengthError);
    }
    startupStep("audio", 0.15f);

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
    startupStep("loading picture", 0.2f);

    // 12-14: the flicker thread (suspended), the textures, the flicker table.
    platform::Thread* flickerThread =
        capturing ? nullptr : platform::createSuspendedTicker(FlickerTick, nullptr, FLICKER_PERIOD_MS, 4096);
    LoadTextures();
    startupStep("textures", 0.45f);
    FlickerTrack = createFlickerTrack();

    // 15-16: the scenes, and the warm-up draws while drawing is still suppressed.
    buildScenes();
    startupStep("scenes", 0.9f);
    warmUpScenes();
    startupStep("warm-up", 1.0f);

    // 17: keep the textures drawn every frame resident.
    const GLclampf highestPriority = 1.0f;
    glPrioritizeTextures(1, &GrainTexture, &highestPriority);
    glPrioritizeTextures(1, &FractalTexture, &highestPriority);
    glPrioritizeTextures(1, &KavicsCubeMap, &highestPriority);

    // The viewer's go-ahead, where the sound needs one; a run ended meanwhile skips the
    // fade and the show.
    const bool showRuns = capturing || waitForViewer(window, loadingTexture);

    // 18-21: the loading picture fades out and goes; the view fits the client again.
    ResetFrameState();
    if (showRuns) fadeLoadingPicture(window, loadingTexture);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clearBuffers();
    platform::swapBuffers(window);
    if (loadingTexture) glDeleteTextures(1, &loadingTexture);
    clearBuffers();
    platform::swapBuffers(window);
    resizeToClient(window);

    // 22-23: the music starts before the flicker thread runs. A later start finds the
    // scenes as a run from beat 0 would have left them there.
    const float lastBeat = options.toBeat < LAST_BEAT ? options.toBeat : LAST_BEAT;
    CaptureFrames captureFrames;
    if (capturing || options.hasStart) {
        float first = capturing ? options.fromBeat : options.startBeat;
        const uint32_t firstFrame = MusicFrameOfBeat(first);
        uint64_t startAt = firstFrame;
        if (capturing) {
            const int n = options.fpsNumerator, d = options.fpsDenominator;
            captureFrames.origin = firstFrame;
            captureFrames.audioEnd = std::max<uint64_t>(MusicFrameOfBeat(lastBeat), firstFrame);
            if (options.hasPart) {
                // A part starts at its first frame; its audio ends where the next part's starts.
                captureFrames.firstFrame = options.partFirst;
                captureFrames.lastFrame = options.partLast;
                startAt = captureMusicFrame(captureFrames, n, d, options.partFirst);
                if (options.partLast + 1 < captureFrameCount(firstFrame, captureFrames.audioEnd, lastBeat, n, d))
                    captureFrames.audioEnd = captureMusicFrame(captureFrames, n, d, options.partLast + 1);
            }
        }
        BASS_ChannelSetPosition(MusicStream, startAt * 4);
        if (startAt > 0) {
            const FrameGrid grid = capturing ? captureFrameGrid(options.fpsNumerator, options.fpsDenominator)
                                             : REAL_TIME_FRAME_GRID;
            seekScenes(firstFrame, grid);
            // A part: on through the capture's own frames before its first, and the flicker
            // sound's loop where the capture's playing of it has brought it.
            if (startAt > firstFrame) {
                stepScenes(startAt, captureFrameGrid(options.fpsNumerator, options.fpsDenominator, firstFrame));
                BASS_ChannelSetPosition(FlickerChannel, flickerPlayedFrames(firstFrame, startAt) * 4);
            }
        }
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
        if (captureOpen)
            captureRun = runCaptureLoop(window, lastBeat, options.fpsNumerator, options.fpsDenominator,
                                        captureFrames, CaptureLoopCalls{drawFrame, handleEvent});
    } else if (showRuns) {
        platform::resumeThread(flickerThread);
        runMainLoop(window, lastBeat);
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
    // A real-time run that reported a fatal error ends with 1, however its loop ended.
    int exitCode = platform::fatalErrorReported() ? 1 : 0;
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
