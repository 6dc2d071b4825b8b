// Asking a program's windows to close, as a window manager's close button does: the
// WM_DELETE_WINDOW message to every top-level window of the X display whose _NET_WM_PID
// is the program's, mapped or not. Without X11 at build time it reports that it cannot.
#pragma once

// Returns how many windows were asked; -1 when there is no X display to ask on.
int askWindowsOfProcessToClose(int pid);
