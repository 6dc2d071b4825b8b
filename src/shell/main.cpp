// Entry point: start-up in its fixed order behind the loading picture, the frame loop
// driven by the music's beat, and the shutdown.
#include <cstdio>
#include <cstdlib>

#include "assets/assets.h"
#include "platform/bass.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/gl_window.h"
#include "shell/music.h"
#include "shell/options.h"
#include "shell/scene_params.h"

namespace {

constexpr float LAST_BEAT = 400.0f;

void clearBuffers() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void resizeToClient(platform::Window* window) {
    int width = 0, height = 0;
    platform::clientSize(window, &width, &height);
    ResizeView(width, height);
}

// The loading picture fades to black in half a second and the screen stays black for
// the other half; the only wall-clock use of the demo.
void fadeLoadingPicture(platform::Window* window, GLuint loadingTexture) {
    uint32_t t0 = platform::tickCount();
    for (;;) {
        uint32_t elapsed = platform::tickCount() - t0;
        float t = static_cast<float>(elapsed) * 0.001f;
        float level = 1.0f - 2.0f * t;
        if (level < 0.0f) level = 0.0f;
        clearBuffers();
        glColor3f(level, level, level);
        DrawLoadingQuad(loadingTexture);
        platform::swapBuffers(window);
        if (!(t < 1.0f)) break;
    }
}

// Window procedure: what each event does. Returns false when the loop must end.
bool handleEvent(platform::Window* window, const platform::Event& event) {
    switch (event.kind) {
    case platform::EventKind::Quit:
        return false;
    case platform::EventKind::KeyDown:
        return event.key != platform::KEY_ESCAPE;  // other keys are dropped
    case platform::EventKind::Close:
        platform::postQuit();  // the window is destroyed, which posts the quit message
        return true;
    case platform::EventKind::Resize:
        (void)window;
        ResizeView(event.width, event.height);
        return true;
    case platform::EventKind::Other:
        return true;
    }
    return true;
}

void runMainLoop(platform::Window* window) {
    for (;;) {
        if (BeatTime() > LAST_BEAT) return;
        platform::Event event;
        if (platform::peekEvent(&event)) {
            if (!handleEvent(window, event)) return;
            continue;
        }
        float beat = BeatTime();
        platform::swapBuffers(window);
        const float* clear = SceneParams.ClearColor;
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        clearBuffers();
        ResetFrameState();
        Timeline(beat);
        drawScenes(beat);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* optionError = nullptr;
    if (!parseOptions(argc, argv, &options, &optionError)) {
        std::fprintf(stderr, "vornikel: %s\n\n%s", optionError, usageText());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    platform::setDialogsEnabled(options.dialogs);
    platform::tuneAllocator();

    const char* platformError = nullptr;
    if (!platform::init(false, &platformError)) {
        platform::showErrorBox(nullptr, "OpenGL error", "Cannot create rendering context");
        std::fprintf(stderr, "(no display: %s)\n", platformError ? platformError : "unknown");
        return 1;
    }

    // 1-3: the window, a borderless topmost 500 x 500 popup at the top-left corner.
    platform::WindowConfig config{"Vornikel!", 0, 0, 500, 500, true, true, false};
    if (options.windowed) {
        config = platform::WindowConfig{"Vornikel!", 0, 0, options.windowWidth,
                                        options.windowHeight, false, false, false};
    }
    platform::Window* window = createMainWindow(config);
    if (!window) {
        platform::showErrorBox(nullptr, "OpenGL error", "Cannot create rendering context");
        return 1;
    }
    if (!options.windowed) platform::hideCursor();
    platform::showWindow(window);

    // 4: the random table, before anything else may draw on the generator.
    if (!FillRandomTable()) return 1;

    // 5: the context and its extension check.
    GlWindow* glWindow = createGlWindow(window);
    if (!glWindow->status) return 1;

    // 6: full screen without a mode change; the title becomes the screen height.
    int screenWidth = 0, screenHeight = 0;
    platform::screenSize(&screenWidth, &screenHeight);
    char title[32];
    std::snprintf(title, sizeof title, "%i", screenHeight);
    platform::setWindowTitle(window, title);
    if (!options.windowed) platform::setWindowBounds(window, 0, 0, screenWidth, screenHeight);

    // 7
    ResetFrameState();
    resizeToClient(window);
    ResetFrameState();

    // 8: audio.
    if (const char* audioError = StartAudio()) {
        platform::showErrorBox(MainWindow, "Fatal error", audioError);
        platform::postQuit();
    }

    // 9-10
    platform::showWindow(window);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    clearBuffers();
    platform::swapBuffers(window);
    clearBuffers();
    platform::swapBuffers(window);
    glFlush();

    // 11: the loading picture.
    GLuint loadingTexture = LoadLoadingTexture();
    glColor3f(1.0f, 1.0f, 1.0f);
    DrawLoadingQuad(loadingTexture);
    platform::swapBuffers(window);

    // 12-14: the flicker thread (suspended), the textures, the flicker table.
    platform::Thread* flickerThread = platform::createSuspendedThread(FlickerThread, nullptr, 4096);
    LoadTextures();
    FlickerTrack = createFlickerTrack();

    // 15-16: the scenes, and the warm-up draws while drawing is still suppressed.
    buildScenes();
    warmUpScenes();

    // 17-21
    ResetFrameState();
    fadeLoadingPicture(window, loadingTexture);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clearBuffers();
    platform::swapBuffers(window);
    if (loadingTexture) glDeleteTextures(1, &loadingTexture);
    clearBuffers();
    platform::swapBuffers(window);
    resizeToClient(window);

    // 22-23: the music starts before the flicker thread runs.
    BASS_ChannelPlay(MusicStream, false);
    platform::resumeThread(flickerThread);
    runMainLoop(window);

    // Shutdown: fade the music out over 200 ms, then tear down.
    BASS_ChannelSlideAttributes(MusicStream, -1, -2, -101, 200);
    while (BASS_ChannelIsSliding(MusicStream)) platform::sleepMs(1);
    BASS_Free();
    destroyScenes();
    destroyGlWindow(glWindow);
    FreeAligned(RandomTable);
    RandomTable = nullptr;
    std::fflush(stdout);
    std::_Exit(0);  // the flicker thread is never stopped; process exit ends it
}
