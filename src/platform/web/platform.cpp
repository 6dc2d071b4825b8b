// The browser: the window, its WebGL context and events (window.h), the error panel
// (backend.h), the tick, sleep and tickers (ticks.h) (emscripten).
//
// The window is the page's canvas (id "canvas"). It fills the browser window and follows
// its size, its drawing buffer at the device's pixels (webSizeCanvas: devicePixelRatio,
// capped), or keeps the exact size it was created with when it is hidden (a capture: the
// page's single-frame still), at any ratio. Its size here is always the buffer's, so the
// view and the layer's framebuffer follow the pixels drawn. The context is WebGL, drawn through the fixed-function layer
// of gl_web.h into an offscreen framebuffer that each swap presents on the canvas. A lost
// context costs only the picture: the program goes on (its clock is the sound's), the
// layer draws nothing until the browser gives the context back, then rebuilds itself.
//
// The build is single-threaded and the main loop blocks as on the desktop: swapBuffers (until
// the browser's next frame) and sleepMs hand the browser its turn under asyncify, and there
// the browser shows the canvas and runs its events and the page's timers, and the program
// tops up the sound's queue (audio_output.cpp). Page events are queued by listeners
// installed in init and handed out by peekEvent.
#include "platform/platform.h"
#include "platform/web/platform_web.h"
#include "platform/backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/gl.h"

namespace platform {

struct Window {
    int width, height;  // the canvas's pixels
    bool fixedSize;     // a hidden window: exactly the size asked for, never following the page
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context;
};

struct Thread {
    TickFunction step;
    void* argument;
    uint32_t periodMs;
    bool running;
    double nextDue;          // page time in milliseconds
    uint64_t nextDueFrame;   // output frame, while the sound paces the tickers
};

namespace {

// Page events as the listeners report them (vornikelWebEvent's kind).
enum PageEvent { PAGE_KEY = 1, PAGE_RESIZE = 2, PAGE_QUIT = 3, PAGE_SEEK = 4 };

// The browser's key codes number the show's keys as Key does; every other key is KEY_OTHER.
int keyOfCode(int code) {
    switch (code) {
    case KEY_ESCAPE:
    case KEY_SPACE:
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN:
    case KEY_HOME:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_K:
    case KEY_BRACKET_LEFT:
    case KEY_BRACKET_RIGHT: return code;
    default: return KEY_OTHER;
    }
}

constexpr int EVENT_QUEUE_SIZE = 64;
Event g_events[EVENT_QUEUE_SIZE];
int g_eventFirst = 0, g_eventCount = 0;
Window* g_window = nullptr;
std::vector<Thread*> g_tickers;  // created once at start-up, never freed
// The program's own time: page-clock milliseconds between getting its turn back and
// handing it to the browser again (single-threaded, so nothing else runs meanwhile),
// and the frames presented; read by the page for measurements.
double g_workMs = 0.0;
double g_turnStart = 0.0;
unsigned g_framesPresented = 0;
bool g_swapsYield = true;
// The page's click that starts the show (vornikelWebStart), and whether the page has been
// told that start-up is done and the click may come.
bool g_viewerStarted = false;
bool g_readyAnnounced = false;

// The program hands the browser its turn (`wait` suspends it until then) and counts the
// time it worked since it last had it back. The sound's queue is topped up on both sides
// of the wait: before, for the time the browser keeps the turn, and after, for the frame
// the program draws next.
template <typename Wait>
void browserTurn(Wait wait) {
    feedAudioOutput();
    g_workMs += emscripten_get_now() - g_turnStart;
    wait();
    g_turnStart = emscripten_get_now();
    feedAudioOutput();
}

void pushEvent(const Event& event) {
    if (event.kind == EventKind::Resize) {
        // One resize waiting is enough: its size is read when it is handed out.
        for (int i = 0; i < g_eventCount; ++i)
            if (g_events[(g_eventFirst + i) % EVENT_QUEUE_SIZE].kind == EventKind::Resize) return;
    }
    if (g_eventCount == EVENT_QUEUE_SIZE) return;  // nobody is reading: drop the newest
    g_events[(g_eventFirst + g_eventCount) % EVENT_QUEUE_SIZE] = event;
    ++g_eventCount;
}

// While the sound paces the tickers: their periods in output frames.
bool g_tickersFollowAudio = false;
uint32_t g_audioRate = 0;

// Runs every ticker step that has come due, once each.
void runDueTickers() {
    if (g_tickersFollowAudio) return;
    double now = emscripten_get_now();
    for (Thread* ticker : g_tickers) {
        if (!ticker->running || now < ticker->nextDue) continue;
        ticker->step(ticker->argument);
        ticker->nextDue += ticker->periodMs;
        if (ticker->nextDue <= now) ticker->nextDue = now + ticker->periodMs;  // late: no catching up
    }
}

}  // namespace
}  // namespace platform

extern "C" {
// Milliseconds the program has worked (drawing, the layer's calls, events) since main
// began, and the frames presented: a measurement's per-frame work is the difference of
// two readings.
EMSCRIPTEN_KEEPALIVE double vornikelWebWorkMs() { return platform::g_workMs; }
EMSCRIPTEN_KEEPALIVE unsigned vornikelWebFramesPresented() { return platform::g_framesPresented; }

// The page's click has started the show: the sound attaches to the page's AudioContext
// (made in that click), and the loading picture's wait ends.
EMSCRIPTEN_KEEPALIVE void vornikelWebStart() {
    if (platform::g_viewerStarted) return;
    platform::g_viewerStarted = true;
    platform::attachAudioOutputAtStart();
}

// Called by the page's listeners: a key (1, the DOM key code), a resize of the browser
// window (2), a request to quit (3) or the timeline's seek (4, the beat in thousandths).
EMSCRIPTEN_KEEPALIVE void vornikelWebEvent(int kind, int value) {
    using namespace platform;
    Event event{EventKind::Other, 0, 0, KEY_OTHER};
    switch (kind) {
    case PAGE_KEY:
        event.kind = EventKind::KeyDown;
        event.key = keyOfCode(value);
        break;
    case PAGE_SEEK:
        event.kind = EventKind::SeekTo;
        event.key = value;
        break;
    case PAGE_RESIZE:
        event.kind = EventKind::Resize;
        break;
    case PAGE_QUIT:
        event.kind = EventKind::Quit;
        break;
    default:
        return;
    }
    pushEvent(event);
}
}

// The page's side of the backend (library_vornikel.js).
extern "C" {
void webInstallListeners();
int webSizeCanvas(int fixed, int width, int height);  // width * 65536 + height
int webScreenSize();                                  // width * 65536 + height
void webHideCursor();
void webShowError(const char* caption, const char* text);
void webFramePresented();
void webWaitForFrame();  // suspends the program until the browser's next frame
int webStartAwaitsViewer();  // 1 when the page starts the show with a click (vornikelWebStart)
void webStartupReady();
void webStartupProgress(double done);
void webShowPosition(double beat, int paused);
}

namespace platform {

bool init(bool, const char**) {
    g_turnStart = emscripten_get_now();
    webInstallListeners();
    return true;
}

Window* createWindow(const WindowConfig& config) {
    Window* window = new Window{config.width, config.height, config.hidden, 0};
    int size = webSizeCanvas(window->fixedSize, config.width, config.height);
    window->width = size >> 16;
    window->height = size & 0xFFFF;
    g_window = window;
    return window;
}

// The page keeps its own title; the browser window sets the canvas's place and size.
void setWindowTitle(Window*, const char*) {}
void setWindowBounds(Window*, int, int, int, int) {}
void showWindow(Window*) {}
void hideCursor() { webHideCursor(); }

void clientSize(Window* window, int* width, int* height) {
    *width = window ? window->width : 0;
    *height = window ? window->height : 0;
}

void screenSize(int* width, int* height) {
    int size = webScreenSize();
    *width = size >> 16;
    *height = size & 0xFFFF;
}

GlStatus createGlContext(Window* window) {
    if (!window) {
        setWindowFailureReason("%s", "no canvas");
        return GlStatus::CreateFailed;
    }
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = false;  // the layer presents with alpha 1: the page never shows through
    attributes.depth = true;
    attributes.stencil = false;
    attributes.antialias = false;
    attributes.premultipliedAlpha = false;
    attributes.preserveDrawingBuffer = true;  // the canvas can be read back after a frame
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0) {  // no WebGL 2, which the layer needs
        setWindowFailureReason("the browser gave no WebGL 2 context (error %d)", static_cast<int>(context));
        return GlStatus::CreateFailed;
    }
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        setWindowFailureReason("%s", "the WebGL 2 context could not be made current");
        emscripten_webgl_destroy_context(context);
        return GlStatus::MakeCurrentFailed;
    }
    window->context = context;
    if (!glWebInit(window->width, window->height)) {
        setWindowFailureReason("%s", "the fixed-function layer over WebGL 2 could not be set up");
        emscripten_webgl_make_context_current(0);
        emscripten_webgl_destroy_context(context);
        window->context = 0;
        return GlStatus::CreateFailed;
    }
    return GlStatus::Ok;
}

// The browser shows the canvas at its own pace; no swap interval is asked for.
void setSwapSync(SwapSync) {}
int swapIntervalsAsked(int[2]) { return 0; }

bool glContextCurrent() { return emscripten_webgl_get_current_context() != 0; }

void swapBuffers(Window* window) {
    if (window && window->context && glWebPresent()) {
        ++g_framesPresented;
        webFramePresented();
    }
    runDueTickers();
    if (!g_swapsYield) return;  // a capture's loop: the page sees its frame at the end
    browserTurn([] { webWaitForFrame(); });
    // The context may have been lost or given back meanwhile: the layer draws nothing
    // while it is lost, and rebuilds itself before the next frame once it is back.
    if (window && window->context) glWebFollowContext();
}

void setSwapsYield(bool yield) { g_swapsYield = yield; }

bool clickStillToCome() { return !g_viewerStarted && webStartAwaitsViewer(); }

bool viewerStarted() {
    if (g_viewerStarted) return true;
    if (!webStartAwaitsViewer()) {  // a page that runs the program in its click
        g_viewerStarted = true;
        return true;
    }
    // Play is offered once, and never after a fatal error (whose quit ends the wait).
    if (!g_readyAnnounced && !fatalErrorReported()) {
        g_readyAnnounced = true;
        webStartupReady();
    }
    return false;
}

// The page paints the progress only when the program hands it its turn: start-up's long
// steps would hold it off till the end. A still shows no progress and takes no turns.
void reportShowPosition(float beat, bool paused) { webShowPosition(beat, paused ? 1 : 0); }

void reportStartupProgress(float done) {
    webStartupProgress(done);
    if (clickStillToCome()) browserTurn([] { webWaitForFrame(); });
}

void releaseGlContext(Window* window) {
    if (!window || !window->context) return;
    emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(window->context);
    window->context = 0;
}

bool peekEvent(Event* event) {
    runDueTickers();
    if (g_eventCount == 0) return false;
    *event = g_events[g_eventFirst];
    g_eventFirst = (g_eventFirst + 1) % EVENT_QUEUE_SIZE;
    --g_eventCount;
    if (event->kind == EventKind::Resize) {
        Window* window = g_window;
        if (!window || window->fixedSize) {
            event->kind = EventKind::Other;
            return true;
        }
        // The canvas takes its new size now, between frames, and the layer's framebuffer
        // with it; the main loop then recomputes the view.
        int size = webSizeCanvas(0, 0, 0);
        window->width = size >> 16;
        window->height = size & 0xFFFF;
        if (window->context) glWebResize(window->width, window->height);
        event->width = window->width;
        event->height = window->height;
    }
    return true;
}

void postQuit() { pushEvent(Event{EventKind::Quit, 0, 0, KEY_OTHER}); }

// The page's error panel: the first error of a run is shown there (error_box.cpp's
// rules); it waits for nobody, so the dialogs' switch, CI and the stand-in do not apply.
bool dialogPossible() { return true; }
bool dialogWaits() { return false; }

void showDialog(Window*, const char* caption, const char* text) { webShowError(caption, text); }

uint32_t tickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now())); }

void sleepMs(uint32_t milliseconds) {
    runDueTickers();
    browserTurn([milliseconds] { emscripten_sleep(milliseconds); });
}

void tickersFollowAudio(bool follow, uint32_t rate) {
    g_tickersFollowAudio = follow;
    g_audioRate = rate;
    if (!follow) {
        // Back on the page clock: the next step is due at once.
        for (Thread* ticker : g_tickers) ticker->nextDue = emscripten_get_now();
    }
}

uint32_t runAudioTickers(uint64_t outputFrame) {
    uint64_t untilNext = UINT32_MAX;
    for (Thread* ticker : g_tickers) {
        if (!ticker->running) continue;
        const uint64_t period = static_cast<uint64_t>(ticker->periodMs) * g_audioRate / 1000;
        if (ticker->nextDueFrame <= outputFrame) {
            ticker->step(ticker->argument);
            ticker->nextDueFrame = outputFrame + (period > 0 ? period : 1);
        }
        untilNext = std::min<uint64_t>(untilNext, ticker->nextDueFrame - outputFrame);
    }
    return static_cast<uint32_t>(untilNext);
}

Thread* createSuspendedTicker(TickFunction step, void* argument, uint32_t periodMs, size_t) {
    Thread* ticker = new Thread{step, argument, periodMs, false, 0.0, 0};
    g_tickers.push_back(ticker);
    return ticker;
}

void resumeThread(Thread* thread) {
    if (!thread) return;
    thread->running = true;
    thread->nextDue = emscripten_get_now();
    thread->nextDueFrame = 0;  // the sound's next piece
}

}  // namespace platform
