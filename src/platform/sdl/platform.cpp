// Linux through SDL2: the window, its GL context and events (window.h), the error dialog
// (backend.h), and the tick and sleep (ticks.h).
#include "platform/platform.h"

#include "platform/gl.h"
#include "platform/backend.h"
#include "platform/sdl/window_loss.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>

namespace platform {

struct Window {
    SDL_Window* sdl;
    SDL_GLContext context;
    bool lost;            // destroyed by another program: never swapped again
    SDL_Window* standIn;  // hidden, the context's drawable once the window is lost
};

namespace {
bool g_videoStarted = false;
SwapSync g_swapSync = SwapSync::Unsynced;
int g_swapAsked[2] = {0, 0};
int g_swapAskedCount = 0;
}  // namespace

bool init(bool headlessAllowed, const char** error) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!headlessAllowed && driver && SDL_strcmp(driver, "offscreen") == 0) {
        if (error) *error = "no display";
        SDL_Quit();
        return false;
    }
    g_videoStarted = true;
    return true;
}

Window* createWindow(const WindowConfig& config) {
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (config.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (config.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    flags |= config.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // The context attributes must be set before the window exists.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* sdl = SDL_CreateWindow(config.title, config.x, config.y, config.width,
                                       config.height, flags);
    if (!sdl) {
        setWindowFailureReason("SDL_CreateWindow failed: %s", SDL_GetError());
        return nullptr;
    }
    watchWindowLoss(sdl);
    return new Window{sdl, nullptr, false, nullptr};
}

void setWindowTitle(Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window->sdl, title);
}

void setWindowBounds(Window* window, int x, int y, int width, int height) {
    if (!window) return;
    SDL_SetWindowSize(window->sdl, width, height);
    SDL_SetWindowPosition(window->sdl, x, y);
}

void showWindow(Window* window) {
    if (window && !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_HIDDEN)) SDL_RaiseWindow(window->sdl);
}

void hideCursor() { SDL_ShowCursor(SDL_DISABLE); }

void clientSize(Window* window, int* width, int* height) {
    *width = *height = 0;
    if (window) SDL_GL_GetDrawableSize(window->sdl, width, height);
}

void screenSize(int* width, int* height) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

namespace {
// The window is gone: it is never swapped again, the context draws into a hidden
// stand-in of the same size from here on (so what start-up or the frame still draws
// goes nowhere, and the driver never asks about the dead window), and the main loop is
// asked to quit as if the window had been closed.
void loseWindow(Window* window) {
    window->lost = true;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window->sdl, &width, &height);
    window->standIn = SDL_CreateWindow("", 0, 0, width > 0 ? width : 1, height > 0 ? height : 1,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window->context) {
        // Without a stand-in, no context at all: GL calls then do nothing.
        if (!window->standIn || SDL_GL_MakeCurrent(window->standIn, window->context) != 0)
            SDL_GL_MakeCurrent(window->sdl, nullptr);
    }
    std::fprintf(stderr, "vornikel: the window was destroyed by another program; quitting\n");
    std::fflush(stderr);
    postQuit();
}
}  // namespace

GlStatus createGlContext(Window* window) {
    if (!window) return GlStatus::CreateFailed;
    // A window already gone gets its context on the stand-in: making it current on the
    // dead window would have the driver ask for its size. One lost during the creation
    // fails it, and the second attempt is on the stand-in.
    SDL_Window* drawable = nullptr;
    for (int attempt = 0; attempt < 2 && !window->context; ++attempt) {
        if (!window->lost && windowLost()) loseWindow(window);
        drawable = window->lost && window->standIn ? window->standIn : window->sdl;
        window->context = SDL_GL_CreateContext(drawable);
    }
    if (!window->context) {
        setWindowFailureReason("SDL_GL_CreateContext failed: %s", SDL_GetError());
        return GlStatus::CreateFailed;
    }
    if (SDL_GL_MakeCurrent(drawable, window->context) != 0) {
        setWindowFailureReason("SDL_GL_MakeCurrent failed: %s", SDL_GetError());
        if (window->lost || !windowLost()) return GlStatus::MakeCurrentFailed;
        loseWindow(window);  // current on the stand-in from here on
        if (!SDL_GL_GetCurrentContext()) return GlStatus::MakeCurrentFailed;
        setWindowFailureReason("%s", "");
    }
    g_swapAskedCount = 0;
    if (g_swapSync == SwapSync::Synced) {
        g_swapAsked[g_swapAskedCount++] = -1;
        if (SDL_GL_SetSwapInterval(-1) != 0) {
            g_swapAsked[g_swapAskedCount++] = 1;
            SDL_GL_SetSwapInterval(1);
        }
    } else {
        g_swapAsked[g_swapAskedCount++] = 0;
        SDL_GL_SetSwapInterval(0);  // no frame cap: the loop draws as fast as swaps allow
    }
    return GlStatus::Ok;
}

void setSwapSync(SwapSync sync) { g_swapSync = sync; }

int swapIntervalsAsked(int asked[2]) {
    for (int i = 0; i < g_swapAskedCount; ++i) asked[i] = g_swapAsked[i];
    return g_swapAskedCount;
}

bool glContextCurrent() { return SDL_GL_GetCurrentContext() != nullptr; }

namespace {
// After a swap the driver asks the display server for the window's size at its next
// drawing call, and takes a failed answer (the window gone meanwhile) as a size of
// garbage. Asking right away, while the window is known to exist, keeps that from
// happening however long start-up then goes on without a swap. An empty clear brings
// the drawable up to date without drawing anything or waiting for the frame.
void refreshDrawable() { glClear(0); }
}  // namespace

void swapBuffers(Window* window) {
    if (!window) return;
    if (window->lost) {
        // Nothing to show; finishing the frame keeps a loop paced by its swaps (the
        // loading fade) from queuing drawing without end.
        if (window->context) glFinish();
        return;
    }
    SDL_GL_SwapWindow(window->sdl);
    // Every frame passes here: a loss is caught before the next frame draws.
    if (windowLost()) {
        loseWindow(window);
        return;
    }
    if (window->context) refreshDrawable();
}

void releaseGlContext(Window* window) {
    if (!window || !window->context) return;
    SDL_GL_MakeCurrent(window->sdl, nullptr);
    SDL_GL_DeleteContext(window->context);
    window->context = nullptr;
    if (window->standIn) SDL_DestroyWindow(window->standIn);
    window->standIn = nullptr;
}

namespace {
Key keyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_k: return KEY_K;
    case SDLK_LEFTBRACKET: return KEY_BRACKET_LEFT;
    case SDLK_RIGHTBRACKET: return KEY_BRACKET_RIGHT;
    default: return KEY_OTHER;
    }
}
}  // namespace

bool peekEvent(Event* event) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return false;
    *event = Event{EventKind::Other, 0, 0, KEY_OTHER};
    switch (e.type) {
    case SDL_QUIT:
        event->kind = EventKind::Quit;
        break;
    case SDL_KEYDOWN:
        event->kind = EventKind::KeyDown;
        event->key = keyOf(e.key.keysym.sym);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            event->kind = EventKind::Close;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            event->kind = EventKind::Resize;
            SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
            if (w) SDL_GL_GetDrawableSize(w, &event->width, &event->height);
            else { event->width = e.window.data1; event->height = e.window.data2; }
        }
        break;
    default:
        break;
    }
    return true;
}

void postQuit() {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

bool dialogPossible() { return g_videoStarted && SDL_GetNumVideoDisplays() >= 1; }
bool dialogWaits() { return true; }

void showDialog(Window* owner, const char* caption, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, owner ? owner->sdl : nullptr);
}

uint32_t tickCount() { return static_cast<uint32_t>(SDL_GetTicks64()); }
void sleepMs(uint32_t milliseconds) { SDL_Delay(milliseconds); }

}  // namespace platform
