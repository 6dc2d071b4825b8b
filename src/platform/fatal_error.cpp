// Fatal errors, reported the same way by every backend: built on showErrorBox and postQuit;
// and the reason a backend gives for a window or context it could not make.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/backend.h"

namespace platform {

namespace {
Window* g_mainWindow = nullptr;
std::atomic<bool> g_fatalErrorReported{false};
char g_windowFailure[512] = "";  // main thread only, like window and context creation
}  // namespace

void setMainWindow(Window* window) { g_mainWindow = window; }

void fatalError(const char* text) {
    g_fatalErrorReported = true;
    showErrorBox(g_mainWindow, "Fatal error", text);
    postQuit();
}

bool fatalErrorReported() { return g_fatalErrorReported; }

void setWindowFailureReason(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_windowFailure, sizeof g_windowFailure, format, args);
    va_end(args);
}

const char* windowFailureReason() { return g_windowFailure; }

}  // namespace platform
