#include "x_windows.h"

#include <string>

#ifdef VORNIKEL_TESTS_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Windows may vanish between listing them and asking about them (the demo's own, or
// another program's): the errors that follows are expected, never fatal to the tests.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// One X connection for the whole test program, opened at first use. The tests poll
// every 20 ms, and a new connection per question (as an xdotool process per poll made)
// fills the virtual display's queue of connections waiting to be accepted on a loaded
// machine: measured with Xvfb on two busy cores, 129 of 300 connection attempts of
// another client then failed with EAGAIN, and 0 of 300 without the polling. The program
// under test is that other client: it found no display and ended before making a window.
Display* connection() {
    static Display* display = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened) XSetErrorHandler(ignoreXError);
        return opened;
    }();
    return display;
}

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
    Display* display = connection();
    if (!display) return -1;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int asked = 0;
    forWindowsOfProcess(display, pid, [&](Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        ++asked;
        return true;
    });
    XSync(display, False);
    return asked;
}

long windowOfProcess(int pid) {
    Display* display = connection();
    if (!display) return -1;
    long found = 0;
    forWindowsOfProcess(display, pid, [&](Window window) {
        found = static_cast<long>(window);
        return false;
    });
    return found;
}

bool windowShowsAPicture(long window) {
    Display* display = connection();
    if (!display || window <= 0) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int y = 0; y < image->height && !drawn; ++y)
        for (int x = 0; x < image->width && !drawn; ++x) drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return drawn;
}

std::string windowTitle(long window) {
    Display* display = connection();
    char* name = nullptr;
    if (!display || window <= 0 || !XFetchName(display, window, &name) || !name) return "";
    std::string title = name;
    XFree(name);
    return title;
}

bool destroyWindow(long window) {
    Display* display = connection();
    if (!display || window <= 0) return false;
    XDestroyWindow(display, window);
    XSync(display, False);
    return true;
}

#else

int askWindowsOfProcessToClose(int) { return -1; }
long windowOfProcess(int) { return -1; }
bool windowShowsAPicture(long) { return false; }
std::string windowTitle(long) { return ""; }
bool destroyWindow(long) { return false; }

#endif
