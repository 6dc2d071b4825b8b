/*
 * Creates the main window and its OpenGL context, checks the extensions the renderer requires and
 * sets the baseline GL state. createMainWindow comes first, and its window is passed to
 * createGlWindow, which reports problems through the status of the GlWindow it returns. The
 * extension check and the initial clears run inside createGlWindow, because they need a current
 * context. ResetFrameState is separate and puts the state that drawing code may have changed back
 * to known values.
 */
#include "shell/gl_window.h"

#include <cstdio>
#include <cstring>

#include "platform/gl.h"

platform::Window* MainWindow = nullptr;
bool WindowCreated = false;

platform::Window* createMainWindow(const platform::WindowConfig& config) {
    platform::Window* window = platform::createWindow(config);
    if (window) {
        // The globals are set only on success, so a failed attempt leaves them as they were.
        MainWindow = window;
        platform::setMainWindow(window);
        WindowCreated = true;
    }
    return window;
}

void printWindowFailureReason() {
    const char* reason = platform::windowFailureReason();
    if (*reason) std::fprintf(stderr, "vornikel: %s\n", reason);
}

// Returns an object even on failure, so callers must test `status`: 0 means no usable context or a
// failed extension check, 1 means ready. Release it with destroyGlWindow in either case.
GlWindow* createGlWindow(platform::Window* window) {
    GlWindow* glWindow = new GlWindow{};
    glWindow->extensions = nullptr;
    glWindow->window = window;
    switch (platform::createGlContext(window)) {
    case platform::GlStatus::CreateFailed:
        glWindow->status = 0;
        platform::showErrorBox(window, "OpenGL error", "Cannot create rendering context");
        printWindowFailureReason();
        break;
    case platform::GlStatus::MakeCurrentFailed:
        glWindow->status = 0;
        platform::showErrorBox(window, "OpenGL error", "wglMakeCurrent error");
        printWindowFailureReason();
        break;
    case platform::GlStatus::Ok:
        // The string belongs to OpenGL and is only pointed to, so it must not be freed here.
        glWindow->extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        glWindow->status = CheckExtensions(glWindow);
        ClearStartupBuffers(glWindow);
        break;
    }
    return glWindow;
}

void destroyGlWindow(GlWindow* glWindow) {
    if (!glWindow) return;
    // After a failed context creation there may be nothing current to release, but the object is
    // still deleted.
    if (platform::glContextCurrent()) platform::releaseGlContext(glWindow->window);
    delete glWindow;
}

// Collects the missing extensions into one message, so the user sees a single box; an empty
// message at the end means that all were found. A null extension string returns 0 without a box.
int CheckExtensions(GlWindow* glWindow) {
    if (!glWindow->extensions) return 0;
    glWindow->message[0] = '\0';
    const char* ext = glWindow->extensions;
    if (!HasExtension(ext, "GL_ARB_multitexture")) AddMissingExtension(glWindow, "multitexture");
    if (!HasExtension(ext, "GL_ARB_texture_cube_map")) AddMissingExtension(glWindow, "cube map");
    // The ADD and DOT3 modes build on the combiners, so they are tested only when those exist;
    // otherwise one entry stands for all three.
    if (!HasExtension(ext, "GL_ARB_texture_env_combine")) {
        AddMissingExtension(glWindow, "texture combiners");
    } else {
        if (!HasExtension(ext, "GL_ARB_texture_env_add"))
            AddMissingExtension(glWindow, "ADD texture combiner");
        if (!HasExtension(ext, "GL_ARB_texture_env_dot3"))
            AddMissingExtension(glWindow, "DOT3 texture combiner");
    }
    if (!HasExtension(ext, "GL_EXT_secondary_color")) AddMissingExtension(glWindow, "secondary color");
    if (glWindow->message[0] != '\0') {
        platform::showErrorBox(glWindow->window, "OpenGL compatibility issue", glWindow->message);
        return 0;
    }
    return 1;
}

// Looks for a whole space-separated word, since a plain substring search would find
// "GL_EXT_texture" inside "GL_EXT_texture3D". After such a partial hit the search goes on behind
// it.
bool HasExtension(const char* extensions, const char* name) {
    if (!extensions || !name || name[0] == '\0' || std::strchr(name, ' ')) return false;
    size_t length = std::strlen(name);
    const char* search = extensions;
    while (const char* found = std::strstr(search, name)) {
        // The comparison with the start must come first, as it prevents reading the byte before
        // the string.
        bool startsWord = found == extensions || found[-1] == ' ';
        char after = found[length];
        if (startsWord && (after == ' ' || after == '\0')) return true;
        search = found + length;
    }
    return false;
}

// Each append is limited to the space left, with one byte kept for the terminator, so a long list
// is cut off instead of overflowing. The length therefore stays at most capacity - 1 and the
// subtractions cannot wrap.
void AddMissingExtension(GlWindow* glWindow, const char* name) {
    char* message = glWindow->message;
    size_t capacity = sizeof(glWindow->message);
    if (message[0] == '\0')
        std::strncat(message, "The following OpenGL extensions are required but not supported:\n\n",
                     capacity - 1);
    std::strncat(message, " - ", capacity - 1 - std::strlen(message));
    std::strncat(message, name, capacity - 1 - std::strlen(message));
    std::strncat(message, "\n", capacity - 1 - std::strlen(message));
}

void ClearStartupBuffers(GlWindow* glWindow) {
    // glClear obeys the depth mask, so depth writes must be on for the depth buffer to be cleared.
    glDepthMask(GL_TRUE);
    glDrawBuffer(GL_BACK);
    glEdgeFlag(GL_FALSE);
    glClearColor(0, 0, 0, 0);
    // A clear reaches only the current back buffer, so each round swaps to bring up the next one.
    for (int i = 0; i < 3; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        platform::swapBuffers(glWindow->window);
    }
}

void ResetFrameState() {
    glDisable(GL_BLEND);
    // Set although blending is off: code that merely enables GL_BLEND gets additive blending
    // weighted by source alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    // Equal depth passes, so the same geometry can be drawn again on top of itself.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    glDisable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glEdgeFlag(GL_FALSE);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_1D);
    // These parameters belong to the texture currently bound to GL_TEXTURE_2D, not to the context,
    // so other textures keep their own filters and wrapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SetProjection();
}
