#include "close_window.h"

#ifdef VORNIKEL_TESTS_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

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

}  // namespace

int askWindowsOfProcessToClose(int pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (!windowOfProcess(display, children[i], pidAtom, pid)) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

#else

int askWindowsOfProcessToClose(int) { return -1; }

#endif
