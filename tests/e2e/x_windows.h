// The demo's windows seen from another X client, as a window manager or a user sees them:
// found by the process id that SDL puts on every window it makes (_NET_WM_PID), asked to
// close as a close button does (WM_DELETE_WINDOW), and looked at for a drawn picture.
// Only top-level windows count, mapped or not. Without X11 at build time, or without an
// X display, each reports that it cannot.
#pragma once
#include <string>

// Asks every window of process `pid` to close; returns how many were asked, -1 when there
// is no X display to ask on.
int askWindowsOfProcessToClose(int pid);

// The first window of process `pid`, 0 when it has none (yet); -1 without an X display.
long windowOfProcess(int pid);

// True when the window shows something other than black: a drawn picture has been
// presented in it. False for a black, unmapped or missing window.
bool windowShowsAPicture(long window);

// The window's title (WM_NAME), "" when it has none or is gone.
std::string windowTitle(long window);

// Destroys the window, as another program may; false without an X display.
bool destroyWindow(long window);
