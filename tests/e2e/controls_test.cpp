// The viewer's keys in real-time play, sent to the real program's window as a user types
// them: seeks by bar and by scene, to the start, a pause that holds the beat, and a seek
// past the last scene that ends the show. --log-controls reports each key's beats.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "x_windows.h"

namespace {

// One line of --log-controls: "vornikel: <control>: beat A -> B", or "vornikel: paused
// at beat A" / "resumed at beat A" (then to == from).
struct Logged {
    std::string control;
    float from = 0.0f, to = 0.0f;
};

std::vector<Logged> loggedControls(const std::string& output) {
    std::vector<Logged> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        char name[64] = {};
        Logged l;
        if (std::sscanf(line.c_str(), "vornikel: %63[a-z ]: beat %f -> %f", name, &l.from, &l.to) == 3) {
            l.control = name;
        } else if (std::sscanf(line.c_str(), "vornikel: %63s at beat %f", name, &l.from) == 2) {
            l.control = name;
            l.to = l.from;
        } else {
            continue;
        }
        lines.push_back(l);
    }
    return lines;
}

TEST(Controls, KeysSeekPauseAndEndTheShow) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under scripts/with_display.sh)";
    if (shellOutput("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    if (windowOfProcess(0) < 0) GTEST_SKIP() << "needs X11 at build time";
    const std::string dir = makeScratchDir("controls");
    ASSERT_FALSE(dir.empty());
    SoundFile sound{dir + "/mix.raw"};
    const int pid = startBinary({{"--no-dialogs", "--windowed=192x108", "--start", "130", "--log-controls"},
                                 sound.environment(), {}, VORNIKEL_RUN_DIR, 120});
    long window = 0;
    ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return (window = windowOfProcess(pid)) > 0; }))
        << "no window appeared";
    const std::string key = "xdotool key --window " + std::to_string(window) + " ";
    // Keys during start-up are the loading picture's: nothing happens to the show.
    shellOutput(key + "space Home");
    ASSERT_TRUE(waitWhileRunning(pid, 120, [&] { return sound.musicStarted(); })) << "the show did not start";
    // A pause long enough that a running clock would move 3.45 beats.
    shellOutput(key + "Right; sleep 0.3; " + key + "Next; sleep 0.3; " + key + "space; sleep 1.5; " + key +
                "k; sleep 0.3; " + key + "Home; sleep 0.3; " + key + "Left; sleep 0.3; " + key +
                "Prior; sleep 0.3");
    for (int i = 0; i < 8; ++i) shellOutput(key + "bracketright; sleep 0.2");
    const RunResult run = waitBinary(pid, 60);
    ASSERT_FALSE(run.timedOut) << "a seek past the last scene did not end the show";
    EXPECT_EQ(run.exitCode, 0);

    const std::vector<Logged> log = loggedControls(run.output);
    const std::vector<std::string> expected = {
        "forward one bar", "next scene", "paused", "resumed", "to the start", "back one bar", "previous scene",
        "next scene", "next scene", "next scene", "next scene", "next scene", "next scene", "next scene",
        "next scene"};
    ASSERT_EQ(log.size(), expected.size()) << run.output;
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].control, expected[i]) << i << "\n" << run.output;
    // Each key finds the clock a little after the beat the one before it landed on: the
    // music was moved there (0.3 s is 0.69 beats; starting xdotool on a busy machine may
    // add as much again).
    auto followsOn = [&](size_t i) {
        EXPECT_GE(log[i].from, log[i - 1].to) << i << "\n" << run.output;
        EXPECT_LT(log[i].from, log[i - 1].to + 3.0f) << i << "\n" << run.output;
    };
    EXPECT_GE(log[0].from, 130.0f);  // the show plays from --start: the music may just have begun
    EXPECT_LT(log[0].from, 133.0f);
    EXPECT_NEAR(log[0].to, log[0].from + 4.0f, 1e-3f);
    followsOn(1);
    EXPECT_EQ(log[1].to, 144.0f);
    followsOn(2);
    EXPECT_NEAR(log[3].from, log[2].from, 0.05f) << "the pause did not hold the beat\n" << run.output;
    EXPECT_EQ(log[4].to, 0.0f);
    followsOn(5);
    EXPECT_EQ(log[5].to, 0.0f) << "a bar back from the first beats lands on 0";
    followsOn(6);
    EXPECT_EQ(log[6].to, 0.0f);
    const float starts[] = {128.0f, 144.0f, 176.0f, 240.0f, 272.0f, 304.0f, 368.0f, 401.0f};
    for (size_t i = 7; i < log.size(); ++i) {
        followsOn(i);
        EXPECT_EQ(log[i].to, starts[i - 7]) << i;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
