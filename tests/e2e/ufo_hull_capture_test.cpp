// --show-hull: a captured frame of the UFO scene's window shows the procedural saucer,
// drawn in the saturated colours of its turned normals, where the show draws the file
// model. Runs in a run directory of its own; data files the build has not made yet are
// stood in for by plain grey pictures and a one-triangle model.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/audio_fixture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool writeGreyPng(const std::string& path, int size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(size) * 4, 96);
    for (int y = 0; y < size; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

Picture readPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return Picture{};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

std::string makeRunDir() {
    const std::string dir = fixture::makeTempDir("hull");
    fs::create_directories(dir + "/data");
    std::vector<std::string> pictures = {"precalc", "szoveg", "csillagok", "redvrelkman"};
    for (int i = 0; i < 4; ++i) pictures.push_back("csikos" + std::to_string(i));
    for (int i = 0; i < 6; ++i) pictures.push_back("kavics" + std::to_string(i));
    for (int i = 0; i < 23; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02d", i);
        pictures.push_back(name);
    }
    std::error_code ec;
    for (const std::string& name : pictures) {
        const fs::path built = fs::path(VORNIKEL_RUN_DIR) / "data" / (name + ".png");
        const std::string target = dir + "/data/" + name + ".png";
        if (fs::exists(built, ec))
            fs::create_symlink(built, target, ec);
        else
            EXPECT_TRUE(writeGreyPng(target, 256)) << target;
    }
    const fs::path builtModel = fs::path(VORNIKEL_RUN_DIR) / "data" / "ufo.vtx";
    if (fs::exists(builtModel, ec)) {
        fs::create_symlink(builtModel, dir + "/data/ufo.vtx", ec);
    } else {
        // One group of one triangle: count, 24 unread bytes, group count, three vertices.
        std::vector<uint8_t> model(32 + 96, 0);
        model[0] = 1;
        const float corners[3][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}};
        std::memcpy(model.data() + 32, corners, sizeof corners);
        EXPECT_TRUE(fixture::writeBytes(dir + "/data/ufo.vtx", model));
    }
    std::vector<int16_t> buzz = fixture::sineSamples(2205, 1, 44100, 1000.0);
    EXPECT_TRUE(fixture::writeBytes(dir + "/data/neon.wav", fixture::wavBytes(buzz, 1, 44100)));
    // The music must reach past beat 160 (69.6 s): the capture's clock is its position.
    const fs::path builtMusic = fs::path(VORNIKEL_RUN_DIR) / "zene.ogg";
    if (fs::exists(builtMusic, ec)) {
        fs::create_symlink(builtMusic, dir + "/zene.ogg", ec);
    } else {
        std::vector<int16_t> music = fixture::sineSamples(44100 * 72, 2, 44100, 440.0);
        EXPECT_TRUE(fixture::writeOgg(dir + "/zene.ogg", music, 2, 44100));
    }
    return dir;
}

// One frame at beat 160 (scene time 16), 320 by 180.
Picture captureBeat160(const std::string& dir, bool showHull, const char* out) {
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir + "/" + out, "--from", "160", "--to", "160.05",
                    "--size", "320x180", "--fps", "30"};
    if (showHull) options.args.push_back("--show-hull");
    options.workingDirectory = dir;
    options.timeLimitSeconds = 300;
    const RunResult result = runBinary(options);
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return readPng(dir + "/" + out + "/00000.png");
}

// Share of pixels whose strongest and weakest channels are far apart.
double saturatedShare(const Picture& p) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        count += high - low > 100 ? 1 : 0;
    }
    return static_cast<double>(count) / (p.rgba.size() / 4);
}

TEST(UfoHullCapture, ShowHullDrawsTheProceduralSaucer) {
    const std::string dir = makeRunDir();
    const Picture hull = captureBeat160(dir, true, "hull");
    const Picture show = captureBeat160(dir, false, "show");
    ASSERT_EQ(hull.width, 320);
    ASSERT_EQ(hull.height, 180);
    ASSERT_EQ(show.rgba.size(), hull.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i + 3 < hull.rgba.size(); i += 4) {
        const int d = std::abs(hull.rgba[i] - show.rgba[i]) + std::abs(hull.rgba[i + 1] - show.rgba[i + 1]) +
                      std::abs(hull.rgba[i + 2] - show.rgba[i + 2]);
        differing += d > 30 ? 1 : 0;
    }
    // The lens halves fill most of the view at this distance, coloured by their normals.
    EXPECT_GT(static_cast<double>(differing) / (hull.rgba.size() / 4), 0.5);
    EXPECT_GT(saturatedShare(hull), 0.5);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
