// X11 watch over the window: an error handler that takes errors naming the window as
// its loss instead of ending the process, and a look for the server's destroy notice.
#include "platform/window_loss.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// Xlib's error handler takes no context pointer, so what it needs lives here; there is
// one window per process.
struct WindowWatch {
    Display* display = nullptr;
    ::Window window = 0;
    XErrorHandler previous = nullptr;
    bool lost = false;  // set on the main thread, which makes every X call
};
WindowWatch Watch;

int onXError(Display* display, XErrorEvent* error) {
    const bool namesWindow = display == Watch.display && error->resourceid == Watch.window &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (namesWindow) {
        Watch.lost = true;
        return 0;
    }
    return Watch.previous ? Watch.previous(display, error) : 0;
}

}  // namespace

void watchWindowLoss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Watch.display = info.info.x11.display;
    Watch.window = info.info.x11.window;
    Watch.lost = false;
    XErrorHandler previous = XSetErrorHandler(onXError);
    if (previous != onXError) Watch.previous = previous;
}

bool windowLost() {
    if (!Watch.display) return false;
    if (Watch.lost) return true;
    // Errors about requests already sent arrive during the sync; the destroy notice (the
    // window's structure events are selected by SDL) is then in the queue if it came.
    XSync(Watch.display, False);
    XEvent event;
    if (XCheckTypedWindowEvent(Watch.display, Watch.window, DestroyNotify, &event)) Watch.lost = true;
    return Watch.lost;
}

}  // namespace platform
