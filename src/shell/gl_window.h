// The demo's window, its OpenGL context with the check of the required extensions, and
// the fixed GL state restored at every frame (the view geometry is in view.h).
#pragma once
#include "platform/platform.h"
#include "shell/view.h"

extern platform::Window* MainWindow;  // owner of every message box
extern bool WindowCreated;

struct GlWindow {
    const char* extensions;  // the driver's GL_EXTENSIONS (not owned), null until current
    char message[1024];      // missing features, built by CheckExtensions
    platform::Window* window;
    int status;              // 1 when the context is current and every extension exists
};

// Creates the context for `window`, makes it current, checks the extensions and clears
// the start-up buffers. Failures show their message box and leave status 0.
GlWindow* createGlWindow(platform::Window* window);
// After a failed window or context: the platform's reason ("vornikel: <step> failed:
// <the system's words>") on stderr, below the box, when it gave one.
void printWindowFailureReason();
// Releases the context (if current) and deletes the record.
void destroyGlWindow(GlWindow* glWindow);

int CheckExtensions(GlWindow* glWindow);
bool HasExtension(const char* extensions, const char* name);
void AddMissingExtension(GlWindow* glWindow, const char* name);
void ClearStartupBuffers(GlWindow* glWindow);

// The window procedure's creation step: the window becomes MainWindow and the owner of
// platform::fatalError's boxes.
platform::Window* createMainWindow(const platform::WindowConfig& config);
// The fixed GL state and the projection that every frame starts from.
void ResetFrameState();
