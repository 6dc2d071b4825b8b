// The saucer of the show's model file is big enough to read as a craft: over the UFO
// scene's window it covers a good share of the frame. Coverage is measured against the
// same frames drawn from a model file of one empty group, which the loader accepts and the
// scene draws as nothing; every other scene is the same in both runs, so the pixels that
// differ are the saucer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../audio/audio_fixture.h"
#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 360;
// One frame every two beats (fps 23/20 at 138 beats per minute): beats 146, 148, ..., 174.
constexpr int FIRST_BEAT = 146;
constexpr int FRAMES = 15;

// A run directory with the build's data files and soundtrack (the capture's clock is the
// music's position, so it must reach past beat 175). With `emptyModel`, its ufo.vtx is a
// single group of no triangles.
std::string makeRunDir(const char* tag, bool emptyModel) {
    const std::string dir = fixture::makeTempDir(tag);
    linkBuildData(dir, emptyModel ? "ufo.vtx" : "");
    std::error_code ec;
    fs::create_symlink(fs::path(VORNIKEL_RUN_DIR) / "zene.ogg", dir + "/zene.ogg", ec);
    EXPECT_FALSE(ec) << ec.message();
    if (emptyModel) {
        const char header[32] = {};  // triangleCount 0
        std::ofstream(dir + "/data/ufo.vtx", std::ios::binary).write(header, sizeof header);
    }
    return dir;
}

RunOptions captureOptions(const std::string& dir) {
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir + "/frames", "--from", std::to_string(FIRST_BEAT),
                    "--to", std::to_string(FIRST_BEAT + 2 * FRAMES - 1), "--size",
                    std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--fps", "23/20"};
    options.workingDirectory = dir;
    options.timeLimitSeconds = 600;
    return options;
}

PngPicture frame(const std::string& dir, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%05d.png", k);
    PngPicture picture;
    EXPECT_TRUE(readPngPicture(dir + name, &picture)) << dir + name;
    EXPECT_EQ(picture.width, WIDTH);
    EXPECT_EQ(picture.height, HEIGHT);
    return picture;
}

// Share of the pixels whose colour differs between the two pictures by more than a trace.
double differingShare(const PngPicture& a, const PngPicture& b) {
    if (a.rgb.empty() || a.rgb.size() != b.rgb.size()) return 0.0;
    size_t differing = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        const int d = std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                      std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
        differing += d > 24 ? 1 : 0;
    }
    return static_cast<double>(differing) / (a.rgb.size() / 3);
}

TEST(UfoSaucerCapture, SaucerCoversAGoodShareOfTheFrameThroughItsScene) {
    const std::string showDir = makeRunDir("saucer", false);
    const std::string emptyDir = makeRunDir("nosaucer", true);
    const RunOptions showRun = captureOptions(showDir), emptyRun = captureOptions(emptyDir);
    const int showPid = startBinary(showRun);
    const int emptyPid = startBinary(emptyRun);
    const RunResult show = waitBinary(showPid, showRun.timeLimitSeconds);
    const RunResult empty = waitBinary(emptyPid, emptyRun.timeLimitSeconds);
    ASSERT_EQ(show.exitCode, 0) << show.output;
    ASSERT_EQ(empty.exitCode, 0) << "a model of one empty group must load and draw nothing\n"
                                 << empty.output;

    std::vector<double> shares;
    std::string table;
    int visible = 0;
    for (int k = 0; k < FRAMES; ++k) {
        const double share = differingShare(frame(showDir, k), frame(emptyDir, k));
        shares.push_back(share);
        // A saucer at the frame's edge still shows a few hundred pixels at this size.
        visible += share >= 0.002 ? 1 : 0;
        char line[48];
        std::snprintf(line, sizeof line, "beat %d: %.1f%%\n", FIRST_BEAT + 2 * k, 100.0 * share);
        table += line;
    }
    std::fputs(table.c_str(), stdout);
    std::vector<double> sorted = shares;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted[FRAMES / 2], 0.03) << "median coverage below 3%\n" << table;
    EXPECT_GT(visible, FRAMES / 2) << "the saucer is off screen in most frames\n" << table;
    // Somewhere in the scene it comes near: a speck never covers a tenth of the frame.
    EXPECT_GE(sorted.back(), 0.10) << table;

    std::error_code ec;
    fs::remove_all(showDir, ec);
    fs::remove_all(emptyDir, ec);
}

}  // namespace
