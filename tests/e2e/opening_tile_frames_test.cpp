// Frames of the real binary in capture mode, looked at pixel by pixel: the opening scene
// (the star background with its sprites at beat 20, brightened at 66, the flyers at 100)
// and the picture tile scene (the first line of tiles at 130, all four lines at 142).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../audio/audio_fixture.h"
#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 320, HEIGHT = 180;  // 16:9: the view spans x -1..1, y -9/16..9/16

struct Frame : PngPicture {
    int luma(int x, int y) const {
        const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
    }
    // Mean and largest luma over a rectangle of pixels [x0, x1) x [y0, y1).
    double mean(int x0, int y0, int x1, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += luma(x, y);
        return sum / ((x1 - x0) * (y1 - y0));
    }
    int brightest(int x0, int y0, int x1, int y1) const {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, luma(x, y));
        return best;
    }
};

Frame readPng(const std::string& path) {
    Frame frame;
    readPngPicture(path, &frame);  // left empty when unreadable
    return frame;
}

// Pixel column / row of a point of the plane at distance 1 (the view's own units).
int column(double x) { return static_cast<int>((x + 1.0) * 0.5 * WIDTH); }
int row(double y) { return static_cast<int>((0.5625 - y) / 1.125 * HEIGHT); }

class OpeningAndTileFrames : public ::testing::Test {
protected:
    // A run directory of its own: the build's data files and a quiet soundtrack long
    // enough for the beats captured.
    static void SetUpTestSuite() {
        runDir = fixture::makeTempDir("frames");
        linkBuildData(runDir);
        const size_t frames = static_cast<size_t>(150 * 60.0 / 138.0 * 44100.0);
        ASSERT_TRUE(fixture::writeOgg(runDir + "/zene.ogg",
                                      fixture::sineSamples(frames, 2, 44100, 220.0), 2, 44100));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(runDir, ec);
    }

    // Captures beats `from` .. `to` at `fps` and returns the last frame (the one before it
    // goes to `previous`). Sets `skipped` when the build has not made the data files yet.
    Frame capture(double from, double to, int fps) {
        const std::string out = runDir + "/capture";
        std::error_code ec;
        fs::remove_all(out, ec);
        char beats[2][32];
        std::snprintf(beats[0], sizeof beats[0], "%g", from);
        std::snprintf(beats[1], sizeof beats[1], "%g", to);
        RunOptions options;
        options.args = {"--no-dialogs", "--fps", std::to_string(fps), "--size",
                        std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--from", beats[0], "--to", beats[1],
                        "--capture", out};
        options.workingDirectory = runDir;
        options.timeLimitSeconds = 600;
        options.needsDisplay = true;
        const RunResult run = runBinary(options);
        output = run.output;
        if (output.find("file not found") != std::string::npos) {
            skipped = true;
            return Frame{};
        }
        EXPECT_EQ(run.exitCode, 0) << output;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_FALSE(names.empty()) << output;
        if (names.empty()) return Frame{};
        previous = names.size() > 1 ? readPng(out + "/" + names[names.size() - 2]) : Frame{};
        return readPng(out + "/" + names.back());
    }

    static std::string runDir;
    std::string output;
    Frame previous;
    bool skipped = false;
};
std::string OpeningAndTileFrames::runDir;

#define CAPTURE_OR_SKIP(frame, from, to, fps)                              \
    const Frame frame = capture(from, to, fps);                            \
    if (skipped) GTEST_SKIP() << "the build's data files are missing";     \
    ASSERT_EQ(frame.width, WIDTH) << output;                               \
    ASSERT_EQ(frame.height, HEIGHT)

// The star background is inset from the view's edges by a small margin (a black frame).
constexpr double MARGIN = 0.075;  // 0.1 / sqrt(16 / 9)

TEST_F(OpeningAndTileFrames, Beat20ShowsDimStarsInABlackFrameAndBeat66BrightStars) {
    CAPTURE_OR_SKIP(early, 20.0, 20.01, 30);
    const int left = column(-1.0 + MARGIN) + 2, right = column(1.0 - MARGIN) - 2;
    const int top = row(0.5625 - MARGIN) + 2, bottom = row(-0.5625 + MARGIN) - 2;
    // The frame around the quad is the clear colour.
    EXPECT_EQ(early.brightest(0, 0, WIDTH, 4), 0);
    EXPECT_EQ(early.brightest(0, 0, 4, HEIGHT), 0);
    EXPECT_EQ(early.brightest(0, HEIGHT - 4, WIDTH, HEIGHT), 0);
    // Inside: the dim star background under the fractal sprites, lit but nowhere bright.
    EXPECT_GT(early.mean(left, top, right, bottom), 5.0);
    EXPECT_LT(early.brightest(left, top, right, bottom), 120);

    // By beat 66 the star background has risen to full brightness.
    CAPTURE_OR_SKIP(bright, 62.0, 66.0, 4);
    EXPECT_EQ(bright.brightest(0, 0, WIDTH, 4), 0);
    EXPECT_GT(bright.brightest(left, top, right, bottom), 2 * early.brightest(left, top, right, bottom) + 40);
}

// Pixels that change by more than a little from one frame to the next.
int changedPixels(const Frame& a, const Frame& b) {
    int changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(a.rgb[i + c] - b.rgb[i + c]);
        changed += d > 90;
    }
    return changed;
}

TEST_F(OpeningAndTileFrames, Beat100ShowsFlyersRushingPast) {
    // The star background pans and the sprites turn slowly, so two frames a little apart
    // differ only in a few pixels; the flyers fly and spin, and change many. Beats 50 to
    // 56 (no flyers yet) give the measure of the slow part.
    CAPTURE_OR_SKIP(quiet, 50.0, 56.0, 4);
    ASSERT_EQ(previous.width, WIDTH);
    const int still = changedPixels(previous, quiet);
    // From a few beats earlier, so that the flyers' flights have caught up with the clock.
    CAPTURE_OR_SKIP(flying, 94.0, 100.0, 4);
    ASSERT_EQ(previous.width, WIDTH);
    const int moving = changedPixels(previous, flying);
    EXPECT_GT(moving, 4 * still + 400) << "still " << still;
}

// The tiles of the 1024 x 512 picture on the 16:9 view (s = 9/16), model units: line n
// spans y from -0.6425 + 0.3125 n to -0.33 + 0.3125 n once the block rests; tile 0 spans
// x -0.8871 .. -0.35, tile 1 x -0.3 .. 0.8475.
constexpr double S = 9.0 / 16.0;
int tileRow(double modelY) { return row(-S * modelY); }
int tileColumn(double modelX) { return column(S * modelX); }

TEST_F(OpeningAndTileFrames, Beat130ShowsTheFirstLineOfTilesOnBlack) {
    CAPTURE_OR_SKIP(frame, 130.0, 130.01, 30);
    // The block is still one and a half lines low: the first line spans model y
    // -0.17375 .. 0.13875.
    const int lineTop = tileRow(-0.17375), lineBottom = tileRow(0.13875);
    EXPECT_EQ(frame.brightest(0, 0, WIDTH, lineTop - 1), 0) << "above the first line";
    EXPECT_EQ(frame.brightest(0, lineBottom + 2, WIDTH, HEIGHT), 0) << "below the first line";
    EXPECT_GT(frame.brightest(tileColumn(-0.8871) + 1, lineTop + 1, tileColumn(-0.35) - 1, lineBottom - 1), 100)
        << "tile 0";
    EXPECT_GT(frame.brightest(tileColumn(-0.3) + 1, lineTop + 1, tileColumn(0.8475) - 1, lineBottom - 1), 100)
        << "tile 1";
    // Nothing between the two tiles of the line, nor left of the first one.
    EXPECT_EQ(frame.brightest(0, lineTop, tileColumn(-0.8871) - 1, lineBottom), 0);
    EXPECT_EQ(frame.brightest(tileColumn(-0.35) + 1, lineTop, tileColumn(-0.3) - 1, lineBottom), 0);
}

TEST_F(OpeningAndTileFrames, Beat142ShowsAllFourLines) {
    CAPTURE_OR_SKIP(frame, 142.0, 142.01, 30);
    const int blockTop = tileRow(-0.6425), blockBottom = tileRow(0.6075);
    EXPECT_EQ(frame.brightest(0, 0, WIDTH, blockTop - 1), 0) << "above the block";
    EXPECT_EQ(frame.brightest(0, blockBottom + 2, WIDTH, HEIGHT), 0) << "below the block";
    for (int line = 0; line < 4; ++line) {
        const int top = tileRow(-0.6425 + 0.3125 * line) + 1;
        const int bottom = tileRow(-0.33 + 0.3125 * line) - 1;
        EXPECT_GT(frame.brightest(0, top, WIDTH / 2, bottom), 100) << "left tile of line " << line;
        EXPECT_GT(frame.brightest(WIDTH / 2, top, WIDTH, bottom), 100) << "right tile of line " << line;
    }
}

}  // namespace
