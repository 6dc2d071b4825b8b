// The demo's window, its OpenGL context with the check of the required extensions, the
// view geometry of the last resize and the fixed GL state restored at every frame.
#pragma once
#include "platform/platform.h"

extern platform::Window* MainWindow;  // owner of every message box
extern bool WindowCreated;
extern float AspectRatio;             // client width / height of the last resize
// The visible rectangle at distance 1 in front of the eye; the shorter side spans -1..1.
extern double ViewLeft, ViewRight, ViewBottom, ViewTop;

struct GlWindow {
    const char* extensions;  // the driver's GL_EXTENSIONS (not owned), null until current
    char message[1024];      // missing features, built by CheckExtensions
    platform::Window* window;
    int status;              // 1 when the context is current and every extension exists
};

// Creates the context for `window`, makes it current, checks the extensions and clears
// the start-up buffers. Failures show their message box and leave status 0.
GlWindow* createGlWindow(platform::Window* window);
// Releases the context (if current) and deletes the record.
void destroyGlWindow(GlWindow* glWindow);

int CheckExtensions(GlWindow* glWindow);
bool HasExtension(const char* extensions, const char* name);
void AddMissingExtension(GlWindow* glWindow, const char* name);
void ClearStartupBuffers(GlWindow* glWindow);

// A failure that lets start-up go on: the "Fatal error" box owned by MainWindow and a
// quit request, so the main loop ends at its first message check.
void ReportFatalError(const char* text);

// Window procedure stand-ins: creation and size changes.
platform::Window* createMainWindow(const platform::WindowConfig& config);
void ResizeView(int width, int height);
void SetProjection();
void ResetFrameState();
