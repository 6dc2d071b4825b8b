// Loss of the window to another client of the display server (a window manager gone
// wrong, `xdotool windowclose`): SDL does not report it, and the display server's errors
// about the dead window would otherwise end the process (or crash the GL driver, which
// asks for the size of a window that no longer exists). Internal to the platform layer.
#pragma once
#include <SDL2/SDL.h>

namespace platform {

// Starts watching `window`, the process's one window. Other video drivers than X11 have
// nothing to watch; windowLost then stays false.
void watchWindowLoss(SDL_Window* window);

// True once the watched window is gone: the server no longer knows it, or an error named
// it. Asks the server (one round trip), so a loss before this call is always seen.
bool windowLost();

}  // namespace platform
