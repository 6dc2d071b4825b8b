// Starting the show anywhere: a capture from beat B draws, byte for byte, the frames a
// capture from beat 0 at the same frame rate draws at those beats, in every scene. The
// scenes that carry state from frame to frame (the tubes' slabs and their clock, the
// simulation, the opening's flights, the flicker's steps) must reach it from their own
// start. One capture of the whole show is the reference for every start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

// 12 frames/s: a frame every 3,675 music frames, which the flicker's 882-frame steps do
// not divide, so a start lands between two of them as often as not.
constexpr int FPS = 12;
constexpr double BEATS_PER_MUSIC_FRAME = 0.00005215419501133787;
const char* const SIZE = "64x36";

// The beat of frame n, written with enough digits that the capture starts at its music
// frame exactly; `past` beats later for a --to that must keep that frame (a twentieth of
// a frame: the float beat may round a hair past the written one).
std::string beatOfFrame(long n, double past = 0.0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f",
                  static_cast<double>(n) * (44100 / FPS) * BEATS_PER_MUSIC_FRAME + past);
    return text;
}
constexpr double TO_SLACK = 0.01;

std::string frameName(long n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05ld.png", n);
    return name;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult capture(const std::string& dir, const std::string& from, const std::string& to,
                  const std::vector<std::string>& extra = {}) {
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir, "--fps", std::to_string(FPS), "--size", SIZE,
                    "--from", from, "--to", to};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.timeLimitSeconds = 900;
    return runBinary(options);
}

struct StartCase {
    const char* scene;
    long frame;               // the first frame captured (beat = frame * 0.191666...)
    std::vector<long> later;  // frames after it that must match too
};

// A start inside every scene; the bare tubes' also ten seconds on, where a start from
// scratch once differed in a fifth of the pixels.
const StartCase CASES[] = {
    {"opening, while the neon flickers", 201, {1, 2, 3, 5, 8}},
    {"opening, the flyers", 355, {1, 2, 3}},
    {"picture tiles", 700, {1, 2}},
    {"saucer", 815, {1, 2}},
    {"striped tubes", 1001, {1, 2, 3}},
    {"blob shells", 1280, {1, 2}},
    {"simulated tubes", 1450, {1, 2, 3}},
    {"bare tubes", 1680, {1, 2, 3, 120}},  // beats 322.0 .. 345.0
    {"finale", 1980, {1, 2}},
};

TEST(StartAnywhere, ACaptureFromABeatInsideEveryScene_DrawsTheFramesOfACaptureFromBeatZero) {
    const std::string base = makeScratchDir("start_anywhere");
    ASSERT_FALSE(base.empty());
    long lastFrame = 0;
    for (const StartCase& c : CASES)
        for (long k : c.later) lastFrame = std::max(lastFrame, c.frame + k);
    const std::string whole = base + "/whole";
    const RunResult reference = capture(whole, "0", beatOfFrame(lastFrame, TO_SLACK));
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    ASSERT_TRUE(fs::exists(fs::path(whole) / frameName(lastFrame))) << reference.output;

    for (const StartCase& c : CASES) {
        SCOPED_TRACE(std::string(c.scene) + ", from frame " + std::to_string(c.frame) + " (beat " +
                     beatOfFrame(c.frame) + ")");
        const long last = c.frame + c.later.back();
        const std::string part = base + "/from" + std::to_string(c.frame);
        const RunResult run = capture(part, beatOfFrame(c.frame), beatOfFrame(last, TO_SLACK));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<long> checked{0};
        checked.insert(checked.end(), c.later.begin(), c.later.end());
        for (long k : checked) {
            const std::string got = fileBytes(fs::path(part) / frameName(k));
            ASSERT_FALSE(got.empty()) << "no frame " << k << " in the capture from the start\n" << run.output;
            EXPECT_TRUE(got == fileBytes(fs::path(whole) / frameName(c.frame + k)))
                << "frame " << k << " after the start (beat " << beatOfFrame(c.frame + k)
                << ") differs from the whole show's";
        }
        std::error_code ec;
        fs::remove_all(part, ec);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
}

// The reduced-flash look is the viewer's choice, kept when a start puts the scenes' state
// where a run from 0 has it: the striped tubes from a late start are veiled with the
// option and not without it.
TEST(StartAnywhere, TheReducedFlashLookHoldsAtALateStart) {
    const std::string base = makeScratchDir("start_anywhere_reduced");
    ASSERT_FALSE(base.empty());
    const long frame = 1001;  // beat 191.9, the striped tubes
    const std::string from = beatOfFrame(frame), to = beatOfFrame(frame, TO_SLACK);
    const RunResult shown = capture(base + "/show", from, to);
    const RunResult reduced = capture(base + "/reduced", from, to, {"--reduce-flashes"});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    ASSERT_EQ(reduced.exitCode, 0) << reduced.output;
    const std::string a = fileBytes(fs::path(base) / "show" / frameName(0));
    const std::string b = fileBytes(fs::path(base) / "reduced" / frameName(0));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b) << "--reduce-flashes drew the striped tubes as the show does after a start at beat " << from;
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
