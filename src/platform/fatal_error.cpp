// Fatal errors, reported the same way by every backend: built on showErrorBox and postQuit.
#include <atomic>

#include "platform/platform.h"

namespace platform {

namespace {
Window* g_mainWindow = nullptr;
std::atomic<bool> g_fatalErrorReported{false};
}  // namespace

void setMainWindow(Window* window) { g_mainWindow = window; }

void fatalError(const char* text) {
    g_fatalErrorReported = true;
    showErrorBox(g_mainWindow, "Fatal error", text);
    postQuit();
}

bool fatalErrorReported() { return g_fatalErrorReported; }

}  // namespace platform
