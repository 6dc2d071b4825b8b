// Faults around a run of the real binary: its window destroyed by another program, a
// run that raises many fatal errors, a damaged picture, and the title of each window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../audio/audio_fixture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> QUIET_AUDIO = {"SDL_AUDIODRIVER=dummy"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The X window of process `pid` (SDL marks its windows with the process id); "" when it
// does not appear within `seconds`.
std::string windowOfProcess(int pid, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < seconds) {
        std::string id = shellOutput("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null | head -1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// True while the child runs: it exists and is not yet a zombie waiting to be reaped.
bool stillRunning(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t nameEnd = stat.rfind(')');  // the state letter follows the command name
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
}

// True once the file holds a sample that is not zero: the music has started playing.
bool audioHasSound(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char b : bytes)
        if (b != 0) return true;
    return false;
}

// A window destroyed by another X client ends the demo as a quit request does: the
// shutdown runs (the music fades, --timings prints its report at the very end) and the
// exit code is 0, whether it happens during start-up or while the show plays. The SDL
// disk audio driver writes the mix to a file, which tells when the music has started.
TEST(WindowFaults, AWindowDestroyedByAnotherProgramEndsTheShowLikeAQuit) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    struct Case {
        const char* when;
        const char* window;  // the option that sizes it: full screen when empty
        bool waitForMusic;   // false: as soon as the window appears
    };
    const Case cases[] = {
        {"during start-up", "--windowed=320x200", false},
        {"while the show plays", "--windowed=320x200", true},
        {"full screen, while the show plays", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const std::string audio = "/tmp/vornikel-e2e-destroyed.raw";
        const std::string log = "/tmp/vornikel-e2e-destroyed.log";
        std::remove(audio.c_str());
        std::vector<std::string> args = {"--no-dialogs", "--start", "300", "--timings"};
        if (*c.window) args.push_back(c.window);
        RunOptions options{args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}, {}, VORNIKEL_RUN_DIR, 60};
        int pid = startBinary(options, log);
        std::string window = windowOfProcess(pid, 30);
        ASSERT_FALSE(window.empty()) << "no window appeared";
        if (c.waitForMusic) {
            auto start = std::chrono::steady_clock::now();
            while (!audioHasSound(audio) && stillRunning(pid) && secondsSince(start) < 60)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(audioHasSound(audio)) << "the music never started";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames of the show
        }
        shellOutput("xdotool windowclose " + window + " 2>&1");
        RunResult r = waitBinary(pid, log, 30);
        EXPECT_FALSE(r.timedOut) << "the demo did not end\n" << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(contains(r.output, "X Error")) << r.output;
        EXPECT_TRUE(contains(r.output, "vornikel: the window was destroyed by another program; quitting\n"))
            << r.output;
        EXPECT_TRUE(contains(r.output, "timings: peak resident")) << "the shutdown did not finish\n" << r.output;
        // 100 beats of show were asked for; frames drawn only when the show was running.
        EXPECT_EQ(contains(r.output, " frames from beat 300."), c.waitForMusic) << r.output;
        std::remove(audio.c_str());
        std::remove(log.c_str());
    }
}

// Only the full-screen window takes the screen height as its title; a window of the
// user's size keeps "Vornikel!" for the whole run. The title is read all through a short
// run, from the window's appearance to the end.
TEST(WindowFaults, OnlyTheFullScreenWindowIsTitledWithTheScreenHeight) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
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
        const std::string log = "/tmp/vornikel-e2e-title.log";
        int pid = startBinary({c.args, QUIET_AUDIO, {}, VORNIKEL_RUN_DIR, 60}, log);
        std::string window = windowOfProcess(pid, 30);
        ASSERT_FALSE(window.empty()) << "no window appeared";
        std::set<std::string> titles;
        std::string last;
        auto start = std::chrono::steady_clock::now();
        while (stillRunning(pid) && secondsSince(start) < 60) {
            std::string title = shellOutput("xdotool getwindowname " + window + " 2>/dev/null");
            if (!title.empty()) {
                titles.insert(title);
                last = title;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        RunResult r = waitBinary(pid, log, 30);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(last, c.lastTitle);
        std::string seen;
        for (const std::string& t : titles) seen += "'" + t + "' ";
        EXPECT_LE(titles.size(), 2u) << seen;  // at most "Vornikel!" and then its final title
        if (c.lastTitle == "Vornikel!") {
            EXPECT_EQ(titles.size(), 1u) << seen;
        }
        std::remove(log.c_str());
    }
}

// Without its data folder a run raises dozens of fatal errors (every file is missing).
// Every one is written to stderr, but only the first asks for a dialog: the stand-in
// environment variable makes the platform print the dialog it would show.
TEST(WindowFaults, ManyFatalErrorsRaiseOneDialog) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string dir = fixture::makeTempDir("nodata");
    ASSERT_FALSE(dir.empty());
    std::error_code ec;
    fs::create_symlink(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg", dir + "/zene.ogg", ec);
    ASSERT_FALSE(ec) << ec.message();
    RunResult r = runBinary({{"--windowed=320x200"}, {"SDL_AUDIODRIVER=dummy", "VORNIKEL_DIALOG_STANDIN=1"},
                             {"CI"}, dir, 120});
    fs::remove_all(dir, ec);
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const int fatal = countOf(r.output, "\nFatal error: ") + (r.output.rfind("Fatal error: ", 0) == 0);
    EXPECT_GT(fatal, 10) << r.output;
    EXPECT_EQ(countOf(r.output, "dialog: "), 1) << r.output;
    // The dialog is the first error's.
    const size_t firstError = r.output.find("Fatal error: ");
    ASSERT_NE(firstError, std::string::npos);
    const std::string firstLine = r.output.substr(firstError, r.output.find('\n', firstError) - firstError);
    EXPECT_TRUE(contains(r.output, "dialog: " + firstLine + "\n")) << r.output;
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
