// Fatal errors, reported the same way by every backend: built on showErrorBox and postQuit.
#include "platform/platform.h"

namespace platform {

namespace {
Window* g_mainWindow = nullptr;
}  // namespace

void setMainWindow(Window* window) { g_mainWindow = window; }

void fatalError(const char* text) {
    showErrorBox(g_mainWindow, "Fatal error", text);
    postQuit();
}

}  // namespace platform
