// The real binary on the real driver (Mesa under Xvfb): options, the window, the
// extension check, and the ways the demo ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "run_binary.h"

namespace {

const std::vector<std::string> QUIET_AUDIO = {"SDL_AUDIODRIVER=dummy"};

TEST(Options, HelpExplainsEveryOptionAndUnknownOptionsAreRefused) {
    RunResult help = runBinary({{"--help"}, {}, {}, VORNIKEL_RUN_DIR, 20});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--capture", "--fps", "--size", "--from", "--to", "--nosound", "--start",
                               "--windowed", "--no-dialogs"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option << "\n" << help.output;
    EXPECT_NE(help.output.find("started at beat 0"), std::string::npos) << "--from must warn about later scenes";

    RunResult bad = runBinary({{"--no-such-option"}, {}, {}, VORNIKEL_RUN_DIR, 20});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown option '--no-such-option'"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("usage:"), std::string::npos) << bad.output;
}

TEST(Startup, WithoutADisplayItReportsTheContextFailure) {
    RunResult r = runBinary({{"--no-dialogs"}, QUIET_AUDIO, {"DISPLAY", "WAYLAND_DISPLAY"},
                             VORNIKEL_RUN_DIR, 30});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("OpenGL error: Cannot create rendering context"), std::string::npos)
        << r.output;
}

TEST(Startup, HiddenExtensionsAreListedAndEndTheDemo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    RunResult r = runBinary({{"--no-dialogs"},
                             {"SDL_AUDIODRIVER=dummy",
                              "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_cube_map -GL_EXT_secondary_color"},
                             {}, VORNIKEL_RUN_DIR, 30});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("OpenGL compatibility issue: The following OpenGL extensions are "
                            "required but not supported:"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" - cube map\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" - secondary color\n"), std::string::npos) << r.output;
}

// Polls for the demo's window; its title is the screen height once it is full screen.
std::string findWindowByTitle(const std::string& title, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::string id = shellOutput("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

TEST(Startup, FullScreenWindowIsTitledWithTheScreenHeightAndEscapeEndsIt) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    // "1280 720" for the test server's screen.
    std::string geometry = shellOutput("xdotool getdisplaygeometry");
    std::string screenHeight = geometry.substr(geometry.find(' ') + 1);
    ASSERT_FALSE(screenHeight.empty());

    const std::string log = "/tmp/vornikel-e2e-escape.log";
    RunOptions options{{"--no-dialogs"}, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60};
    int pid = startBinary(options, log);
    std::string window = findWindowByTitle(screenHeight, 30);
    ASSERT_FALSE(window.empty()) << "no window titled " << screenHeight;
    std::string size = shellOutput("xdotool getwindowgeometry " + window + " | grep Geometry");
    EXPECT_NE(size.find(geometry.substr(0, geometry.find(' ')) + "x" + screenHeight),
              std::string::npos)
        << size;
    // Let it run a little (loading fade, first frames), then press Escape.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    shellOutput("xdotool key --window " + window + " Escape");
    RunResult r = waitBinary(pid, log, 20);
    EXPECT_FALSE(r.timedOut) << "Escape did not end the demo";
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(Startup, AQuitRequestEndsItWithExitCodeZero) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // SIGTERM reaches the main loop as a quit message, like closing the window.
    const std::string log = "/tmp/vornikel-e2e-quit.log";
    RunOptions options{{"--no-dialogs", "--windowed=320x200"}, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60};
    int pid = startBinary(options, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    kill(pid, SIGTERM);
    RunResult r = waitBinary(pid, log, 20);
    EXPECT_FALSE(r.timedOut) << "the quit request did not end the demo";
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
