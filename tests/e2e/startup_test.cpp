// The real binary on the real driver (Mesa under Xvfb): options, the window, the
// extension check, and the ways the demo ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "x_windows.h"

namespace {

const std::vector<std::string> QUIET_AUDIO = {"SDL_AUDIODRIVER=dummy"};

TEST(Options, HelpExplainsEveryOptionAndUnknownOptionsAreRefused) {
    RunResult help = runBinary({{"--help"}, {}, {}, VORNIKEL_RUN_DIR, 20});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--capture", "--fps", "--size", "--from", "--to", "--nosound", "--start",
                               "--windowed", "--no-dialogs", "--no-vsync", "--timings", "--version"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option << "\n" << help.output;
    EXPECT_NE(help.output.find("a capture from beat 0 at the same --fps"), std::string::npos)
        << "--from must say that its frames are those of a capture from the start";

    RunResult bad = runBinary({{"--no-such-option"}, {}, {}, VORNIKEL_RUN_DIR, 20});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown option '--no-such-option'"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("usage:"), std::string::npos) << bad.output;
}

// --version prints the version the release archives carry (the build's release/version)
// and exits at once, display or not.
TEST(Options, VersionPrintsTheReleaseVersion) {
    std::ifstream in(std::string(VORNIKEL_RUN_DIR) + "/../release/version");
    std::string version;
    ASSERT_TRUE(std::getline(in, version)) << "the build wrote no release/version";
    ASSERT_FALSE(version.empty());
    RunResult r = runBinary({{"--version"}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, VORNIKEL_RUN_DIR, 20});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "vornikel " + version + "\n");
}

// A window or context that cannot be made ends the run with exit code 1: the box's
// "Cannot create rendering context", then a line with the reason, naming what failed.
TEST(Startup, AContextFailureIsReportedWithItsReason) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::vector<std::string> unset;
        bool needsDisplay;
        const char* reason;
    };
    const Case cases[] = {
        {"no display", {"SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"}, false, "(no display: "},
        {"no OpenGL library",
         {"SDL_AUDIODRIVER=dummy", "SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"},
         {},
         true,
         "vornikel: SDL_CreateWindow failed: Failed loading /nonexistent/libGL.so.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsDisplay && !haveDisplay()) continue;
        RunResult r = runBinary({{"--no-dialogs", "--windowed=320x200"}, c.env, c.unset, VORNIKEL_RUN_DIR, 30});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("OpenGL error: Cannot create rendering context\n"), std::string::npos);
        EXPECT_NE(r.output.find(c.reason), std::string::npos);
    }
}

TEST(Startup, HiddenExtensionsAreListedAndEndTheDemo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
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

// The full-screen window is found by its process; its title becomes the screen height
// and its size the screen's during start-up, and both are checked once the show plays
// (its music has started: the SDL disk audio driver writes the mix to a file). Escape,
// pressed then, ends the show.
TEST(Startup, FullScreenWindowIsTitledWithTheScreenHeightAndEscapeEndsIt) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    if (windowOfProcess(0) < 0) GTEST_SKIP() << "needs X11 at build time";
    // "1280 720" for the test server's screen.
    std::string geometry = shellOutput("xdotool getdisplaygeometry");
    std::string screenHeight = geometry.substr(geometry.find(' ') + 1);
    ASSERT_FALSE(screenHeight.empty());

    const std::string dir = makeScratchDir("escape");
    ASSERT_FALSE(dir.empty());
    SoundFile sound{dir + "/mix.raw"};
    const int pid = startBinary({{"--no-dialogs"}, sound.environment(), {}, VORNIKEL_RUN_DIR, 60});
    long window = 0;
    ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return (window = windowOfProcess(pid)) > 0; }))
        << "no window appeared";
    ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return sound.musicStarted(); })) << "the show did not start";
    const std::string id = std::to_string(window);
    EXPECT_EQ(windowTitle(window), screenHeight);
    std::string size = shellOutput("xdotool getwindowgeometry " + id + " | grep Geometry");
    EXPECT_NE(size.find(geometry.substr(0, geometry.find(' ')) + "x" + screenHeight), std::string::npos) << size;
    shellOutput("xdotool key --window " + id + " Escape");
    RunResult r = waitBinary(pid, 60);
    EXPECT_FALSE(r.timedOut) << "Escape did not end the demo";
    EXPECT_EQ(r.exitCode, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Real-time play asks for the adaptive swap interval (-1) and falls back to 1 only when
// the driver refuses it; --no-vsync and a capture ask for 0. Xvfb honours none of them,
// so the check is on what was asked, which --timings reports. Real-time runs play the
// last beat and a half only.
TEST(Startup, SwapIntervalAskedForFollowsTheMode) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> accepted;  // what --timings may print
    };
    const std::vector<std::string> realTime = {"--no-dialogs", "--windowed=160x90", "--start", "398.5", "--timings"};
    auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string captureDir = makeScratchDir("swap");
    ASSERT_FALSE(captureDir.empty());
    const Case cases[] = {
        {"real time", realTime, {"swap interval asked: -1\n", "swap interval asked: -1 1\n"}},
        {"--no-vsync", with(realTime, {"--no-vsync"}), {"swap interval asked: 0\n"}},
        {"capture", {"--timings", "--fps", "10", "--size", "160x90", "--from", "399", "--capture", captureDir + "/out"},
         {"swap interval asked: 0\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runBinary({c.args, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        bool found = false;
        for (const std::string& text : c.accepted) found = found || r.output.find(text) != std::string::npos;
        EXPECT_TRUE(found) << r.output;
    }
    // --to ends real-time play too: the frames reported stop at that beat.
    RunResult shortPlay = runBinary({with(realTime, {"--to", "399"}), QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60});
    ASSERT_EQ(shortPlay.exitCode, 0) << shortPlay.output;
    size_t at = shortPlay.output.find(" to 39");
    ASSERT_NE(at, std::string::npos) << shortPlay.output;
    EXPECT_LE(std::stod(shortPlay.output.substr(at + 4)), 399.0) << shortPlay.output;
    std::error_code ec;
    std::filesystem::remove_all(captureDir, ec);
}

TEST(Startup, AQuitRequestEndsItWithExitCodeZero) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    // SIGTERM reaches the main loop as a quit message, like closing the window; it is sent
    // once the show plays (its music has started).
    const std::string dir = makeScratchDir("quit");
    ASSERT_FALSE(dir.empty());
    SoundFile sound{dir + "/mix.raw"};
    const int pid = startBinary({{"--no-dialogs", "--windowed=320x200"}, sound.environment(), {}, VORNIKEL_RUN_DIR, 60});
    ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return sound.musicStarted(); })) << "the show did not start";
    kill(pid, SIGTERM);
    RunResult r = waitBinary(pid, 60);
    EXPECT_FALSE(r.timedOut) << "the quit request did not end the demo";
    EXPECT_EQ(r.exitCode, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
