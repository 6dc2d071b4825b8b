// --show-hull: a captured frame of the UFO scene's window shows the procedural saucer,
// drawn in the saturated colours of its turned normals, where the show draws the file
// model. Runs in a run directory of its own holding the build's data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../audio/audio_fixture.h"
#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

// The build's data files and soundtrack: the music must reach past beat 160 (69.6 s),
// since the capture's clock is its position.
std::string makeRunDir() {
    const std::string dir = fixture::makeTempDir("hull");
    linkBuildData(dir);
    std::error_code ec;
    fs::create_symlink(fs::path(VORNIKEL_RUN_DIR) / "zene.ogg", dir + "/zene.ogg", ec);
    EXPECT_FALSE(ec) << ec.message();
    return dir;
}

// One frame at beat 160 (scene time 16), 320 by 180.
PngPicture captureBeat160(const std::string& dir, bool showHull, const char* out) {
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir + "/" + out, "--from", "160", "--to", "160",
                    "--size", "320x180", "--fps", "30"};
    if (showHull) options.args.push_back("--show-hull");
    options.workingDirectory = dir;
    options.timeLimitSeconds = 300;
    const RunResult result = runBinary(options);
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    PngPicture picture;
    EXPECT_TRUE(readPngPicture(dir + "/" + out + "/00000.png", &picture));
    return picture;
}

// Share of pixels whose strongest and weakest channels are far apart.
double saturatedShare(const PngPicture& p) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
        const int r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        count += high - low > 100 ? 1 : 0;
    }
    return static_cast<double>(count) / (p.rgb.size() / 3);
}

TEST(UfoHullCapture, ShowHullDrawsTheProceduralSaucer) {
    const std::string dir = makeRunDir();
    const PngPicture hull = captureBeat160(dir, true, "hull");
    const PngPicture show = captureBeat160(dir, false, "show");
    ASSERT_EQ(hull.width, 320);
    ASSERT_EQ(hull.height, 180);
    ASSERT_EQ(show.rgb.size(), hull.rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i + 2 < hull.rgb.size(); i += 3) {
        const int d = std::abs(hull.rgb[i] - show.rgb[i]) + std::abs(hull.rgb[i + 1] - show.rgb[i + 1]) +
                      std::abs(hull.rgb[i + 2] - show.rgb[i + 2]);
        differing += d > 30 ? 1 : 0;
    }
    // The lens halves fill most of the view at this distance, coloured by their normals,
    // dimmed where the sprites that drift through the saucer's window pass in front.
    EXPECT_GT(static_cast<double>(differing) / (hull.rgb.size() / 3), 0.5);
    EXPECT_GT(saturatedShare(hull), 0.2);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
