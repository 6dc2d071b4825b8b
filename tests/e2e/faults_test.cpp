// Faults around a run of the real binary: its window destroyed by another program, a
// run that raises many fatal errors, a damaged picture, and the title of each window.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../audio/audio_fixture.h"
#include "run_binary.h"
#include "x_windows.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> QUIET_AUDIO = {"SDL_AUDIODRIVER=dummy"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The first window of process `pid`, waited for while it runs; 0 when none appeared.
long waitForWindow(int pid) {
    long window = 0;
    waitWhileRunning(pid, 120, [&] { return (window = windowOfProcess(pid)) > 0; });
    return window;
}

// A window destroyed by another X client ends the demo as a quit request does: the
// shutdown runs (the music fades, --timings prints its report at the very end) and the
// exit code is 0, whether it happens during start-up or while the show plays.
// During start-up: once the window and its context are made and the sound device is
// open (the SDL disk audio driver has created its file), long before the music starts;
// the program is stopped (SIGSTOP) while its window is destroyed. While the show plays:
// once its music has started (the driver writes the mix to that file) and a frame of the
// show is on screen.
TEST(WindowFaults, AWindowDestroyedByAnotherProgramEndsTheShowLikeAQuit) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    if (windowOfProcess(0) < 0) GTEST_SKIP() << "needs X11 at build time";
    struct Case {
        const char* when;
        const char* window;  // the option that sizes it: full screen when empty
        bool whilePlaying;   // false: during start-up
    };
    const Case cases[] = {
        {"during start-up", "--windowed=320x200", false},
        {"while the show plays", "--windowed=320x200", true},
        {"full screen, while the show plays", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const std::string dir = makeScratchDir("destroyed");
        ASSERT_FALSE(dir.empty());
        SoundFile sound{dir + "/mix.raw"};
        std::vector<std::string> args = {"--no-dialogs", "--start", "300", "--timings"};
        if (*c.window) args.push_back(c.window);
        const int pid = startBinary({args, sound.environment(), {}, VORNIKEL_RUN_DIR, 60});
        const long window = waitForWindow(pid);
        ASSERT_GT(window, 0) << "no window appeared";
        bool stopped = false;
        if (c.whilePlaying) {
            ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return sound.musicStarted() && windowShowsAPicture(window); }))
                << "the show did not start playing";
        } else {
            ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return fs::exists(sound.path); }))
                << "the sound device was never opened";
            stopped = pauseRun(pid);
            ASSERT_TRUE(stopped);
            ASSERT_FALSE(sound.musicStarted()) << "start-up was over before it could be stopped";
        }
        destroyWindow(window);
        if (stopped) resumeRun(pid);
        RunResult r = waitBinary(pid, 60);
        EXPECT_FALSE(r.timedOut) << "the demo did not end";
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(contains(r.output, "X Error"));
        EXPECT_TRUE(contains(r.output, "vornikel: the window was destroyed by another program; quitting\n"));
        EXPECT_TRUE(contains(r.output, "timings: peak resident")) << "the shutdown did not finish";
        // 100 beats of show were asked for; frames drawn only when the show was running.
        EXPECT_EQ(contains(r.output, " frames from beat 300."), c.whilePlaying);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// Only the full-screen window takes the screen height as its title; a window of the
// user's size keeps "Vornikel!" for the whole run. The title is read all through a short
// run, from the window's appearance to the end.
TEST(WindowFaults, OnlyTheFullScreenWindowIsTitledWithTheScreenHeight) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    if (windowOfProcess(0) < 0) GTEST_SKIP() << "needs X11 at build time";
    const std::string geometry = shellOutput("xdotool getdisplaygeometry");
    const std::string screenHeight = geometry.substr(geometry.find(' ') + 1);
    ASSERT_FALSE(screenHeight.empty());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string lastTitle;
    };
    const Case cases[] = {
        {"windowed", {"--no-dialogs", "--windowed=320x200", "--start", "399"}, "Vornikel!"},
        {"full screen", {"--no-dialogs", "--start", "399"}, screenHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int pid = startBinary({c.args, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60});
        const long window = waitForWindow(pid);
        ASSERT_GT(window, 0) << "no window appeared";
        std::set<std::string> titles;
        std::string last;
        waitWhileRunning(pid, 120, [&] {
            std::string title = windowTitle(window);
            if (!title.empty()) {
                titles.insert(title);
                last = title;
            }
            return false;  // to the end of the run
        });
        RunResult r = waitBinary(pid, 30);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(last, c.lastTitle);
        std::string seen;
        for (const std::string& t : titles) seen += "'" + t + "' ";
        EXPECT_LE(titles.size(), 2u) << seen;  // at most "Vornikel!" and then its final title
        if (c.lastTitle == "Vornikel!") {
            EXPECT_EQ(titles.size(), 1u) << seen;
        }
    }
}

// Without its data folder a run raises dozens of fatal errors (every file is missing).
// Every one is written to stderr, but only the first asks for a dialog: the stand-in
// environment variable makes the platform print the dialog it would show. A run that
// reported a fatal error ends with exit code 1.
TEST(WindowFaults, ManyFatalErrorsRaiseOneDialog) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    const std::string dir = fixture::makeTempDir("nodata");
    ASSERT_FALSE(dir.empty());
    std::error_code ec;
    fs::create_symlink(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg", dir + "/zene.ogg", ec);
    ASSERT_FALSE(ec) << ec.message();
    RunResult r = runBinary({{"--windowed=320x200"}, {"SDL_AUDIODRIVER=dummy", "VORNIKEL_DIALOG_STANDIN=1"},
                             {"CI"}, dir, 120});
    fs::remove_all(dir, ec);
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const int fatal = countOf(r.output, "\nFatal error: ") + (r.output.rfind("Fatal error: ", 0) == 0);
    EXPECT_GT(fatal, 10) << r.output;
    EXPECT_EQ(countOf(r.output, "dialog: "), 1) << r.output;
    // The dialog is the first error's.
    const size_t firstError = r.output.find("Fatal error: ");
    ASSERT_NE(firstError, std::string::npos);
    const std::string firstLine = r.output.substr(firstError, r.output.find('\n', firstError) - firstError);
    EXPECT_TRUE(contains(r.output, "dialog: " + firstLine + "\n")) << r.output;
}

// A fatal error in real-time play (a missing file, with or without its dialog) keeps its
// box, its quit request and the whole shutdown, and the run then ends with exit code 1
// instead of the 0 of a show that played; the same run with every file present ends
// with 0.
TEST(FatalErrors, RealTimePlayEndsWithExitCodeOneAfterAFatalError) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        const char* missing;  // "" for none
        bool dialogs;         // the dialog asked for (and printed by the stand-in) or not
        int exitCode;
    };
    const Case cases[] = {
        {"zene.ogg", false, 1},
        {"data/kavics3.png", true, 1},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.missing ? c.missing : "nothing missing");
        const std::string dir = fixture::makeTempDir("fatal");
        ASSERT_FALSE(dir.empty());
        linkBuildData(dir);
        std::error_code ec;
        fs::create_symlink(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg", dir + "/zene.ogg", ec);
        ASSERT_FALSE(ec) << ec.message();
        if (*c.missing) fs::remove(dir + "/" + c.missing);
        std::vector<std::string> args = {"--windowed=320x200", "--start", "399.5", "--timings"};
        if (!c.dialogs) args.push_back("--no-dialogs");
        RunResult r = runBinary({args, {"SDL_AUDIODRIVER=dummy", "VORNIKEL_DIALOG_STANDIN=1"}, {"CI"}, dir, 120});
        fs::remove_all(dir, ec);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE(contains(r.output, "timings: peak resident")) << "the shutdown did not finish\n" << r.output;
        if (!*c.missing) {
            EXPECT_FALSE(contains(r.output, "Fatal error")) << r.output;
            continue;
        }
        const std::string name = fs::path(c.missing).filename().string();
        EXPECT_TRUE(contains(r.output, "Fatal error: ")) << r.output;
        EXPECT_TRUE(contains(r.output, name)) << r.output;
        EXPECT_EQ(countOf(r.output, "dialog: Fatal error: "), c.dialogs ? 1 : 0) << r.output;
        // The quit request ends the loop at its first message check: no frame of the show.
        EXPECT_FALSE(contains(r.output, " frames from beat ")) << r.output;
    }
}

// A truncated picture is skipped (its texture stays empty) and the show goes on; one
// line names the file. The pictures come through two loaders: the tile scene's own and
// the start-up batch, which reads each cube-map face twice.
TEST(WindowFaults, ADamagedPictureIsNamedOnceAndTheShowGoesOn) {
    for (const char* picture : {"redvrelkman.png", "kavics2.png"}) {
        SCOPED_TRACE(picture);
        const std::string dir = fixture::makeTempDir("damaged");
        ASSERT_FALSE(dir.empty());
        linkBuildData(dir, picture);
        std::error_code ec;
        fs::create_symlink(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg", dir + "/zene.ogg", ec);
        ASSERT_FALSE(ec) << ec.message();
        {
            std::ifstream in(std::string(VORNIKEL_RUN_DIR) + "/data/" + picture, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_GT(bytes.size(), 1000u);
            std::ofstream out(dir + "/data/" + picture, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
        }
        RunResult r = runBinary({{"--no-dialogs", "--fps", "10", "--size", "160x90", "--from", "130", "--to", "131",
                                  "--capture", "frames"},
                                 {}, {}, dir, 120});
        const bool framesWritten = fs::exists(dir + "/frames/00000.png") && fs::exists(dir + "/frames/00003.png");
        fs::remove_all(dir, ec);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(framesWritten) << r.output;
        EXPECT_EQ(countOf(r.output, picture), 1) << r.output;
        EXPECT_TRUE(contains(r.output, std::string("vornikel: data/") + picture + ": damaged picture skipped (damaged PNG data)\n"))
            << r.output;
        EXPECT_FALSE(contains(r.output, "Fatal error")) << r.output;
    }
}

}  // namespace
