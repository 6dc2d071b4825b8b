// The Win32 window layer: the pixel format it settles on, the messages the main loop
// sees as events, the suspended ticker and the swap-interval bookkeeping. Runs on a
// desktop (under Wine: Xvfb).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl.h"
#include "platform/platform.h"

namespace {

const char TITLE[] = "vornikel window test";

// One hidden window with its context for the whole suite: the class is registered once
// per process, as in the program.
struct WindowLayer : testing::Test {
    static platform::Window* window;
    static HWND hwnd;

    static void SetUpTestSuite() {
        const char* error = nullptr;
        ASSERT_TRUE(platform::init(true, &error)) << (error ? error : "");
        platform::setSwapSync(platform::SwapSync::Synced);
        window = platform::createWindow(platform::WindowConfig{TITLE, 0, 0, 320, 200, false, false, true});
        ASSERT_NE(window, nullptr);
        hwnd = FindWindowA(nullptr, TITLE);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_EQ(platform::createGlContext(window), platform::GlStatus::Ok);
    }
    static void TearDownTestSuite() { platform::releaseGlContext(window); }

    void SetUp() override {
        ASSERT_NE(window, nullptr);
        drain();
    }
    static std::vector<platform::Event> drain() {
        std::vector<platform::Event> events;
        platform::Event event;
        while (platform::peekEvent(&event)) events.push_back(event);
        return events;
    }
};
platform::Window* WindowLayer::window = nullptr;
HWND WindowLayer::hwnd = nullptr;

// The scenes blend by destination alpha: the format must really have 8 alpha bits, and
// 24 depth bits, double buffered.
TEST_F(WindowLayer, ContextHasEightBitRgbaTwentyFourBitDepthAndTwoBuffers) {
    ASSERT_TRUE(platform::glContextCurrent());
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0;
    GLboolean doubleBuffered = GL_FALSE;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(green, 8);
    EXPECT_EQ(blue, 8);
    EXPECT_EQ(alpha, 8);
    EXPECT_GE(depth, 24);
    EXPECT_TRUE(doubleBuffered);
    // Alpha written is alpha read back.
    glClearColor(0.2f, 0.4f, 0.6f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[3], 128, 1);
}

TEST_F(WindowLayer, HiddenWindowHasTheAskedClientSize) {
    int width = 0, height = 0;
    platform::clientSize(window, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(WindowLayer, TitleIsSetAsGiven) {
    for (const char* title : {"1080", "Vornikel!", TITLE}) {
        platform::setWindowTitle(window, title);
        char shown[64] = "";
        GetWindowTextA(hwnd, shown, sizeof shown);
        EXPECT_STREQ(shown, title);
    }
}

// Synced asks for adaptive sync first only where the driver offers it; either way the
// last request is for interval 1 or -1, never 0.
TEST_F(WindowLayer, SyncedSwapsAskForAVerticalBlankInterval) {
    int asked[2] = {0, 0};
    int count = platform::swapIntervalsAsked(asked);
    if (count == 0) GTEST_SKIP() << "the driver has no wglSwapIntervalEXT";
    ASSERT_LE(count, 2);
    EXPECT_NE(asked[count - 1], 0);
    if (count == 2) {
        EXPECT_EQ(asked[0], -1);
        EXPECT_EQ(asked[1], 1);
    }
}

// What the window procedure and the message queue turn into events: keys (Escape told
// apart), a close request, a resize with its client size, a quit.
TEST_F(WindowLayer, MessagesBecomeTheEventsTheLoopHandles) {
    PostMessageA(hwnd, WM_KEYDOWN, 'A', 0);
    PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    std::vector<platform::Event> events = drain();
    std::vector<platform::Event> wanted = {{platform::EventKind::KeyDown, 0, 0, platform::KEY_OTHER},
                                           {platform::EventKind::KeyDown, 0, 0, platform::KEY_ESCAPE},
                                           {platform::EventKind::Close, 0, 0, platform::KEY_OTHER}};
    std::vector<platform::Event> seen;
    for (const platform::Event& e : events)
        if (e.kind != platform::EventKind::Other) seen.push_back(e);
    ASSERT_EQ(seen.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        EXPECT_EQ(seen[i].kind, wanted[i].kind) << i;
        EXPECT_EQ(seen[i].key, wanted[i].key) << i;
    }
    EXPECT_TRUE(IsWindow(hwnd)) << "a close request must leave the window to the program";

    platform::setWindowBounds(window, 0, 0, 400, 300);
    bool resized = false;
    for (const platform::Event& e : drain()) {
        if (e.kind == platform::EventKind::Resize) {
            resized = true;
            EXPECT_EQ(e.width, 400);
            EXPECT_EQ(e.height, 300);
        }
    }
    EXPECT_TRUE(resized);
    platform::setWindowBounds(window, 0, 0, 320, 200);
    drain();
}

// A minimised window's 0 x 0 would make the aspect ratio 0/0: only real sizes pass.
TEST_F(WindowLayer, OnlySizesWithAClientAreaBecomeResizes) {
    struct Case { WPARAM kind; int width, height; bool resize; };
    for (Case c : {Case{SIZE_MINIMIZED, 0, 0, false}, Case{SIZE_RESTORED, 0, 0, false},
                   Case{SIZE_RESTORED, 640, 480, true}, Case{SIZE_MAXIMIZED, 1280, 700, true}}) {
        SendMessageA(hwnd, WM_SIZE, c.kind, MAKELPARAM(c.width, c.height));
        std::vector<platform::Event> resizes;
        for (const platform::Event& e : drain())
            if (e.kind == platform::EventKind::Resize) resizes.push_back(e);
        ASSERT_EQ(resizes.size(), c.resize ? 1u : 0u) << c.width << "x" << c.height;
        if (c.resize) {
            EXPECT_EQ(resizes[0].width, c.width);
            EXPECT_EQ(resizes[0].height, c.height);
        }
    }
}

std::atomic<int> tickerSteps{0};
void countStep(void*) {
    // The first step asks to quit, from a thread other than the window's.
    if (tickerSteps.fetch_add(1) == 0) platform::postQuit();
}

// The ticker waits until resumed, then keeps stepping; its quit request reaches the main
// thread's loop once. (It steps on to the end of the process, touching only the counter.)
TEST_F(WindowLayer, TickerStepsOnlyWhenResumedAndItsQuitReachesTheLoop) {
    platform::Thread* ticker = platform::createSuspendedTicker(countStep, nullptr, 10, 4096);
    ASSERT_NE(ticker, nullptr);
    platform::sleepMs(100);
    EXPECT_EQ(tickerSteps.load(), 0);
    platform::resumeThread(ticker);
    uint32_t start = platform::tickCount();
    while (tickerSteps.load() < 3 && platform::tickCount() - start < 5000) platform::sleepMs(1);
    ASSERT_GE(tickerSteps.load(), 3);
    int quits = 0;
    for (const platform::Event& e : drain())
        if (e.kind == platform::EventKind::Quit) ++quits;
    EXPECT_EQ(quits, 1);
}

}  // namespace
