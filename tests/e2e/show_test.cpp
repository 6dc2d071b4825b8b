// The whole show, captured by the real binary at 10 frames per second at 160 x 90: it must
// run from beat 0 to its end and exit with code 0, report nothing on its error output
// (in a sanitizer build: no AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer
// report), and the frames at fixed beats must show what each section of the script draws.
// Frame n of the capture shows beat n * 0.23 (4,410 sample frames per picture).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 160;
constexpr int HEIGHT = 90;
constexpr double BEATS_PER_FRAME = 0.23;

struct Picture : PngPicture {
    int r(int x, int y) const { return rgb[3 * (y * WIDTH + x)]; }
    int g(int x, int y) const { return rgb[3 * (y * WIDTH + x) + 1]; }
    int b(int x, int y) const { return rgb[3 * (y * WIDTH + x) + 2]; }
    int brightest(int x, int y) const { return std::max(r(x, y), std::max(g(x, y), b(x, y))); }
    int darkest(int x, int y) const { return std::min(r(x, y), std::min(g(x, y), b(x, y))); }
};

// False, with the picture left empty, unless the file is a WIDTH x HEIGHT picture.
bool readPicture(const std::string& path, Picture* picture) {
    if (readPngPicture(path, picture) && picture->width == WIDTH && picture->height == HEIGHT) return true;
    picture->rgb.clear();
    return false;
}

// What a frame looks like, in a few numbers that tell the sections apart.
struct Look {
    double mean = 0;           // average of the three channels, 0..255
    double black = 0;          // fraction of pixels with every channel below 8
    double coloured = 0;       // fraction whose brightest and darkest channel differ by 40+
    double grain = 0;          // mean absolute difference to the right-hand neighbour
    double blueOverRed = 0;    // mean blue / mean red over the non-black pixels
    int brightTop = HEIGHT;    // first and last row holding a pixel brighter than 100
    int brightBottom = -1;
};

Look lookAt(const Picture& p) {
    Look look;
    double sumR = 0, sumB = 0, lit = 0, neighbour = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const int hi = p.brightest(x, y), lo = p.darkest(x, y);
            look.mean += (p.r(x, y) + p.g(x, y) + p.b(x, y)) / 3.0;
            if (hi < 8) {
                look.black += 1;
            } else {
                sumR += p.r(x, y);
                sumB += p.b(x, y);
                lit += 1;
            }
            if (hi - lo >= 40) look.coloured += 1;
            if (hi > 100) {
                look.brightTop = std::min(look.brightTop, y);
                look.brightBottom = std::max(look.brightBottom, y);
            }
            if (x + 1 < WIDTH) neighbour += std::abs(p.g(x, y) - p.g(x + 1, y));
        }
    }
    const double n = WIDTH * HEIGHT;
    look.mean /= n;
    look.black /= n;
    look.coloured /= n;
    look.grain = neighbour / (HEIGHT * (WIDTH - 1));
    look.blueOverRed = lit > 0 ? sumB / std::max(sumR, 1.0) : 0;
    return look;
}

// Fraction of pixels whose colour changes by more than 24 in some channel.
double changed(const Picture& a, const Picture& b) {
    int count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int d = std::max(std::abs(a.rgb[i] - b.rgb[i]),
                         std::max(std::abs(a.rgb[i + 1] - b.rgb[i + 1]), std::abs(a.rgb[i + 2] - b.rgb[i + 2])));
        count += d > 24;
    }
    return static_cast<double>(count) / (WIDTH * HEIGHT);
}

std::string frameName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.png", n);
    return name;
}

// The first frame at or after the beat, plus one: the clear colour a section's Timeline
// sets shows one frame later.
int frameOf(double beat) { return static_cast<int>(std::ceil(beat / BEATS_PER_FRAME - 1e-9)) + 1; }

// The capture of the whole show, made once: ctest runs every test in a process of its
// own, so the sections are checked by one test.
struct ShowCapture {
    std::string outDir;
    RunResult run;

    ShowCapture() {
        outDir = (fs::temp_directory_path() / ("vornikel-show-" + std::to_string(::getpid()))).string();
        fs::remove_all(outDir);
        RunOptions options;
        options.args = {"--no-dialogs", "--capture", outDir, "--fps", "10", "--size", "160x90"};
        options.env = {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                       "UBSAN_OPTIONS=print_stacktrace=1"};
        options.timeLimitSeconds = 1500;
        run = runBinary(options);
    }
    ~ShowCapture() {
        std::error_code ec;
        fs::remove_all(outDir, ec);
    }
    Picture frameAt(double beat) const {
        Picture p;
        EXPECT_TRUE(readPicture(outDir + "/" + frameName(frameOf(beat)), &p)) << "beat " << beat;
        if (p.rgb.empty()) p.rgb.assign(WIDTH * HEIGHT * 3, 0);
        return p;
    }
};

void checkRunsToTheEndCleanly(const ShowCapture& show) {
    EXPECT_FALSE(show.run.timedOut);
    EXPECT_EQ(show.run.exitCode, 0) << show.run.output;
    for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer", "Fatal error",
                               "OpenGL error"})
        EXPECT_EQ(show.run.output.find(report), std::string::npos) << report << "\n" << show.run.output;
    // Beats 0, 0.23, ... 399.97: the loop ends at the first beat above 400.
    EXPECT_TRUE(fs::exists(show.outDir + "/" + frameName(1739)));
    EXPECT_FALSE(fs::exists(show.outDir + "/" + frameName(1740)));
    EXPECT_TRUE(fs::exists(show.outDir + "/audio.wav"));
}

// Beats 176-240: flying through striped tubes, grain laid over them by their alpha.
void checkTexturedTubes(const ShowCapture& show) {
    for (double beat : {176.0, 200.0, 239.0}) {
        Look look = lookAt(show.frameAt(beat));
        EXPECT_LT(look.black, 0.05) << beat;     // the tube surrounds the camera
        EXPECT_GT(look.mean, 40.0) << beat;
        EXPECT_GT(look.coloured, 0.15) << beat;  // striped, lit by the normals
        EXPECT_GT(look.grain, 8.0) << beat;      // with the grain over it
        EXPECT_GT(changed(show.frameAt(beat), show.frameAt(beat - 1.0)), 0.2) << beat;
    }
    // The start-up fill made the tube complete: the first frame of the section, still on
    // the previous section's black clear colour, shows no background.
    EXPECT_LT(lookAt(show.frameAt(176.0 - BEATS_PER_FRAME)).black, 0.05);
    // The stripe picture changes every 8 beats: beats 200 and 212 show different tubes.
    EXPECT_GT(changed(show.frameAt(200.0), show.frameAt(212.0)), 0.3);
}

// Beats 272-304: the simulated particles' tube, lit by three points and a cube map, on
// the black clear colour, without grain.
void checkSimulatedTube(const ShowCapture& show) {
    for (double beat : {272.0, 300.0}) {
        Look look = lookAt(show.frameAt(beat));
        EXPECT_GT(look.black, 0.01) << beat;  // background shows somewhere
        EXPECT_LT(look.black, 0.9) << beat;   // the tube is drawn
        EXPECT_GT(look.coloured, 0.2) << beat;
        EXPECT_GT(look.blueOverRed, 1.0) << beat;  // the third light (blue) faces the camera
        EXPECT_GT(changed(show.frameAt(beat), show.frameAt(beat - 1.0)), 0.1) << beat;
    }
}

// Beats 304-368: untextured tubes lit in rings, the background all grain.
void checkUntexturedTubes(const ShowCapture& show) {
    for (double beat : {304.0, 340.0}) {
        Look look = lookAt(show.frameAt(beat));
        EXPECT_LT(look.black, 0.05) << beat;
        EXPECT_GT(look.grain, 15.0) << beat;    // grey noise where the clear colour was
        EXPECT_LT(look.coloured, 0.5) << beat;  // grey rings, coloured only at their edges
        EXPECT_GT(look.mean, 40.0) << beat;
        EXPECT_GT(changed(show.frameAt(beat), show.frameAt(beat - 1.0)), 0.05) << beat;
    }
}

// Beats 368-400: the noise pictures, the first text line over them, then the second
// line alone on black.
void checkFinale(const ShowCapture& show) {
    Look noise = lookAt(show.frameAt(370.0));
    EXPECT_GT(noise.mean, 60.0);
    EXPECT_GT(noise.grain, 15.0);
    Look firstLine = lookAt(show.frameAt(376.0));
    EXPECT_GT(firstLine.mean, 20.0);
    EXPECT_GT(firstLine.grain, 10.0);
    Look secondLine = lookAt(show.frameAt(392.0));
    EXPECT_GT(secondLine.black, 0.8);     // the noise has faded to black
    EXPECT_GE(secondLine.brightTop, 30);  // the text sits in the middle band
    EXPECT_LE(secondLine.brightBottom, 60);
    EXPECT_LT(secondLine.brightTop, secondLine.brightBottom);
}

TEST(WholeShow, PlaysToTheEndAndEverySectionShowsItsPicture) {
    ShowCapture show;
    if (show.run.output.find("Fatal error: file not found") != std::string::npos)
        GTEST_SKIP() << "the build's data files are missing:\n" << show.run.output;
    {
        SCOPED_TRACE("exit and error output");
        checkRunsToTheEndCleanly(show);
    }
    {
        SCOPED_TRACE("textured particle tubes, beats 176-240");
        checkTexturedTubes(show);
    }
    {
        SCOPED_TRACE("simulated particle tube, beats 272-304");
        checkSimulatedTube(show);
    }
    {
        SCOPED_TRACE("untextured particle tubes, beats 304-368");
        checkUntexturedTubes(show);
    }
    {
        SCOPED_TRACE("finale, beats 368-400");
        checkFinale(show);
    }
}

}  // namespace
