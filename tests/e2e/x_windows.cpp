#include "x_windows.h"

#ifdef VORNIKEL_TESTS_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Windows may vanish between listing them and asking about them (the demo's own, or
// another program's): the errors that follows are expected, never fatal to the tests.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// An X connection for one question, with errors ignored meanwhile.
struct Connection {
    Display* display = XOpenDisplay(nullptr);
    XErrorHandler previous = display ? XSetErrorHandler(ignoreXError) : nullptr;
    ~Connection() {
        if (!display) return;
        XSync(display, False);
        XCloseDisplay(display);
        XSetErrorHandler(previous);
    }
};

bool windowOfProcess(Display* display, Window window, Atom pidAtom, long pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        match = format == 32 && count == 1 && *reinterpret_cast<long*>(data) == pid;
        XFree(data);
    }
    return match;
}

// Calls `visit` for each top-level window of process `pid`, in stacking order; stops
// when it returns false.
template <typename Visit>
void forWindowsOfProcess(Display* display, long pid, Visit visit) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i)
        if (windowOfProcess(display, children[i], pidAtom, pid) && !visit(children[i])) break;
    if (children) XFree(children);
}

}  // namespace

int askWindowsOfProcessToClose(int pid) {
    Connection x;
    if (!x.display) return -1;
    Atom protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
    int asked = 0;
    forWindowsOfProcess(x.display, pid, [&](Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x.display, window, False, NoEventMask, &event);
        ++asked;
        return true;
    });
    return asked;
}

long windowOfProcess(int pid) {
    Connection x;
    if (!x.display) return -1;
    long found = 0;
    forWindowsOfProcess(x.display, pid, [&](Window window) {
        found = static_cast<long>(window);
        return false;
    });
    return found;
}

bool windowShowsAPicture(long window) {
    Connection x;
    if (!x.display || window <= 0) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(x.display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int y = 0; y < image->height && !drawn; ++y)
        for (int x = 0; x < image->width && !drawn; ++x) drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return drawn;
}

#else

int askWindowsOfProcessToClose(int) { return -1; }
long windowOfProcess(int) { return -1; }
bool windowShowsAPicture(long) { return false; }

#endif
