// X11 watch over the window: an error handler that takes errors naming the window as
// its loss instead of ending the process, and a look for the server's destroy notice.
#include "platform/sdl/window_loss.h"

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
    const bool aboutWindows = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (display == Watch.display && aboutWindows && error->resourceid == Watch.window) {
        Watch.lost = true;
        return 0;
    }
    // Once the window is gone, the driver's resources made for it (a graphics context for
    // its pictures, its own drawable records) fail in turn; the program is quitting.
    if (display == Watch.display && Watch.lost && (aboutWindows || error->error_code == BadGC)) return 0;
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
    // One round trip: asking for the window's geometry fails once the window is gone, and
    // errors about requests sent before it arrive on the way. (The destroy notice itself
    // may already have been taken from the queue by SDL, which ignores it.)
    ::Window root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(Watch.display, Watch.window, &root, &x, &y, &width, &height, &border, &depth))
        Watch.lost = true;
    return Watch.lost;
}

}  // namespace platform
