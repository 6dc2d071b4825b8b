// Frames of the real binary in capture mode: the still of every part of the show (the
// program's --list-scenes) shows a picture of its own; and the saucer (16 beats into its
// part), the blob shells (10 beats in) and the finale (2, 8 and 24 beats in), checked for
// what each must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "run_binary.h"
#include "scene_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 192;
constexpr int HEIGHT = 108;

struct Frame : PngPicture {
    const unsigned char* at(int x, int y) const { return &rgb[3 * (y * width + x)]; }
};

int brightness(const unsigned char* p) { return (p[0] + p[1] + p[2]) / 3; }
int saturation(const unsigned char* p) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

struct Region {
    int x0, y0, x1, y1;  // pixels, x1 and y1 exclusive
};
constexpr Region WHOLE = {0, 0, WIDTH, HEIGHT};

template <typename Test>
int countPixels(const Frame& f, Region r, Test test) {
    int count = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) count += test(f.at(x, y)) ? 1 : 0;
    return count;
}

double meanBrightness(const Frame& f, Region r) {
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) sum += brightness(f.at(x, y));
    return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

// Point lights: pixels brighter than all eight neighbours, standing out by more than 40
// from the darkest of them. Stars give them; smooth pictures and surfaces do not.
int pointLights(const Frame& f, Region r) {
    int count = 0;
    for (int y = std::max(r.y0, 1); y < std::min(r.y1, f.height - 1); ++y)
        for (int x = std::max(r.x0, 1); x < std::min(r.x1, f.width - 1); ++x) {
            const int b = brightness(f.at(x, y));
            int brightest = 0, darkest = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    const int n = brightness(f.at(x + dx, y + dy));
                    brightest = std::max(brightest, n);
                    darkest = std::min(darkest, n);
                }
            count += (b > brightest && b - darkest > 40) ? 1 : 0;
        }
    return count;
}

// The screen edges left by the finale's inset view quads (about 7 pixels at this size).
int brightestOnBorder(const Frame& f) {
    int most = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (x < 5 || x >= f.width - 5 || y < 5 || y >= f.height - 5)
                most = std::max(most, brightness(f.at(x, y)));
    return most;
}

// The frame the show draws at `beat`: a capture from that beat to the same beat gives
// just that frame, the one a capture from beat 0 draws there. Each test captures only
// the beats it checks: CTest runs every test in a process of its own, and a capture of
// the whole range shared by the suite would be made once per test.
Frame frameAt(float beat) {
    Frame frame;
    if (std::isnan(beat)) return frame;  // no such beat in the list: already a failure
    const std::string dir = makeScratchDir("late_scenes");
    EXPECT_FALSE(dir.empty());
    if (dir.empty()) return frame;
    RunOptions options;
    options.args = {"--no-dialogs", "--capture", dir, "--size",
                    std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--from", std::to_string(beat),
                    "--to", std::to_string(beat)};
    options.timeLimitSeconds = 300;
    const RunResult run = runBinary(options);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(readPngPicture(dir + "/00000.png", &frame)) << "no frame for beat " << beat;
    EXPECT_EQ(frame.width, WIDTH);
    EXPECT_EQ(frame.height, HEIGHT);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return frame;
}

// The show's parts as the program lists them (empty, with a failure, when it cannot).
std::vector<ListedPart> listedParts() {
    RunOptions options;
    options.args = {"--list-scenes"};
    const RunResult run = runBinary(options);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<ListedPart> parts;
    std::string error;
    EXPECT_TRUE(parseSceneList(run.output, &parts, &error)) << error;
    return parts;
}

// The beat `offset` beats into the part `name` of the show; NaN, with a failure, when the
// list has no such part or the part is shorter. The checks below are of moments inside a
// part, so they follow the part when the show's list moves it.
float beatInto(const char* name, float offset) {
    for (const ListedPart& part : listedParts()) {
        if (part.name != name) continue;
        EXPECT_LT(part.first + offset, part.last) << "part '" << name << "' is shorter than " << offset << " beats";
        return part.first + offset < part.last ? part.first + offset : NAN;
    }
    ADD_FAILURE() << "the program lists no part '" << name << "'";
    return NAN;
}

// Distinct colours of a frame (up to `enough`).
size_t colourCount(const Frame& f, size_t enough) {
    std::vector<unsigned> seen;
    for (size_t p = 0; p + 2 < f.rgb.size() && seen.size() < enough; p += 3) {
        const unsigned colour = f.rgb[p] << 16 | f.rgb[p + 1] << 8 | f.rgb[p + 2];
        if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
    }
    return seen.size();
}

// Every part's still is a picture (not one flat colour, nor a few) and not the picture of
// the part before it: a part whose scenes draw nothing there, or a still beat outside
// what its scenes draw, shows.
TEST(LateScenesFrames, EveryPartsStillShowsAPictureOfItsOwn) {
    const std::vector<ListedPart> parts = listedParts();
    Frame previous;
    for (const ListedPart& part : parts) {
        SCOPED_TRACE("part '" + part.name + "', still at beat " + std::to_string(part.still));
        const Frame f = frameAt(part.still);
        if (f.rgb.empty()) continue;
        EXPECT_GE(colourCount(f, 64), 64u) << "hardly a picture";
        EXPECT_NE(f.rgb, previous.rgb) << "the same picture as the part before";
        previous = f;
    }
}

// Beat 160: the saucer, coloured by its normals (vivid reds, greens and blues), over the
// starfield, whose stars show as point lights in the screen's side margins.
TEST(LateScenesFrames, Beat160ShowsTheSaucerOverTheStarfield) {
    const Frame f = frameAt(beatInto("saucer", 16.0f));
    if (f.rgb.empty()) return;
    const int vivid = countPixels(f, WHOLE, [](const unsigned char* p) {
        return saturation(p) >= 120 && std::max({p[0], p[1], p[2]}) >= 120;
    });
    EXPECT_GE(vivid, 15) << "no saucer";
    const int stars = pointLights(f, {0, 0, 29, HEIGHT}) + pointLights(f, {163, 0, WIDTH, HEIGHT});
    EXPECT_GE(stars, 4) << "no starfield";
}

// Beat 250: the two shells, grey pebble reflections filling the middle of the screen,
// and no starfield: not a single point light in the side margins.
TEST(LateScenesFrames, Beat250ShowsTheShellsAndNoStarfield) {
    const Frame f = frameAt(beatInto("blob shells", 10.0f));
    if (f.rgb.empty()) return;
    EXPECT_GT(meanBrightness(f, {67, 27, 125, 81}), 60.0) << "no shells in the middle";
    EXPECT_EQ(countPixels(f, WHOLE, [](const unsigned char* p) { return saturation(p) >= 120; }), 0);
    EXPECT_EQ(pointLights(f, {0, 0, 29, HEIGHT}) + pointLights(f, {163, 0, WIDTH, HEIGHT}), 0);
}

// Beats 370 and 376: the noise picture inside a black border; at 370 the grain flash
// brightens it far beyond the plain noise of 376, where the first text line shows as a
// band of near-white letters that the noise alone never reaches.
TEST(LateScenesFrames, Beats370And376ShowTheNoiseWithTheFlashAndThenTheFirstLine) {
    const Frame flash = frameAt(beatInto("finale", 2.0f));
    const Frame text = frameAt(beatInto("finale", 8.0f));
    if (flash.rgb.empty() || text.rgb.empty()) return;
    EXPECT_EQ(brightestOnBorder(flash), 0);
    EXPECT_EQ(brightestOnBorder(text), 0);

    const Region upper = {10, 8, 182, 38};  // noise only at both beats
    EXPECT_GT(meanBrightness(text, upper), 30.0) << "no noise picture at 376";
    EXPECT_GT(meanBrightness(flash, upper), 2.0 * meanBrightness(text, upper)) << "no grain flash at 370";

    auto nearWhite = [](const unsigned char* p) { return brightness(p) > 200; };
    EXPECT_GE(countPixels(text, {10, 44, 182, 56}, nearWhite), 150) << "no first text line at 376";
    EXPECT_LT(countPixels(text, upper, nearWhite), 10);
}

// Beat 392: the noise has faded to black; only the second text line remains, in its
// rectangle in the middle of the screen.
TEST(LateScenesFrames, Beat392ShowsOnlyTheSecondLineOnBlack) {
    const Frame f = frameAt(beatInto("finale", 24.0f));
    if (f.rgb.empty()) return;
    int outside = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (!(x >= 20 && x < 172 && y >= 38 && y < 70)) outside = std::max(outside, brightness(f.at(x, y)));
    EXPECT_LE(outside, 8) << "something besides the second line is lit";
    EXPECT_GE(countPixels(f, {22, 40, 170, 68}, [](const unsigned char* p) { return brightness(p) > 100; }), 60)
        << "no second text line";
}

}  // namespace
