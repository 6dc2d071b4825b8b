// The generated data files: the generator's output is the same bytes on every run, and
// every file has the size, format and layout the show relies on (tile rectangles, text
// windows, tiling, a seamless cube map, a seamless sound loop, a well-formed model).
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string DATA_DIR = std::string(VORNIKEL_RUN_DIR) + "/data/";

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> allDataFiles() {
    std::vector<std::string> names = {"precalc.png", "csillagok.png", "szoveg.png", "redvrelkman.png",
                                      "neon.wav", "ufo.vtx"};
    for (int i = 0; i < 4; ++i) names.push_back("csikos" + std::to_string(i) + ".png");
    for (int i = 0; i < 6; ++i) names.push_back("kavics" + std::to_string(i) + ".png");
    for (int i = 0; i < 23; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02i.png", i);
        names.push_back(name);
    }
    return names;
}

// A PNG read as 8-bit RGB, rows top-down as stored in the file.
struct Picture {
    int width = 0, height = 0;
    bool eightBit = false;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    float grey(int x, int y) const {
        const uint8_t* p = at(x, y);
        return (p[0] + p[1] + p[2]) / 3.0f;
    }
};

Picture readPicture(const std::string& name) {
    Picture picture;
    std::vector<uint8_t> bytes = readFile(DATA_DIR + name);
    if (bytes.size() < 33) return picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return picture;
    picture.eightBit = (image.format & PNG_FORMAT_FLAG_LINEAR) == 0;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return Picture{};
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

// Mean absolute difference of adjacent pixels along one axis inside the picture, and of
// the pairs that meet along that axis when the picture is repeated.
struct EdgeDifferences {
    double interior, acrossWrap;
};
EdgeDifferences tilingDifferences(const Picture& p, bool horizontal) {
    int along = horizontal ? p.width : p.height, across = horizontal ? p.height : p.width;
    auto grey = [&](int a, int b) { return horizontal ? p.grey(a, b) : p.grey(b, a); };
    double interior = 0, wrap = 0;
    for (int b = 0; b < across; ++b) {
        for (int a = 0; a + 1 < along; ++a) interior += std::fabs(grey(a, b) - grey(a + 1, b));
        wrap += std::fabs(grey(along - 1, b) - grey(0, b));
    }
    return {interior / (double(along - 1) * across), wrap / double(across)};
}

TEST(DataGenerator, TwoRunsWriteIdenticalBytes) {
    std::string dirs[2];
    for (std::string& dir : dirs) {
        char pattern[] = "/tmp/vornikel_datagen_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string command = std::string("\"") + VORNIKEL_DATAGEN + "\" " + dir + " " + VORNIKEL_FONT_DIR;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const std::string& name : allDataFiles()) {
        std::vector<uint8_t> first = readFile(dirs[0] + "/" + name);
        std::vector<uint8_t> second = readFile(dirs[1] + "/" + name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == second) << name << " differs between two runs";
    }
    for (const std::string& dir : dirs) EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(DataFiles, PicturesHaveTheSizesAndFormatTheShowLoads) {
    struct Case {
        std::string name;
        int width, height;
    };
    std::vector<Case> cases = {{"precalc.png", 1024, 512},   {"csillagok.png", 512, 512},
                               {"szoveg.png", 1024, 512},    {"redvrelkman.png", 1024, 512}};
    for (int i = 0; i < 4; ++i) cases.push_back({"csikos" + std::to_string(i) + ".png", 256, 256});
    for (int i = 0; i < 6; ++i) cases.push_back({"kavics" + std::to_string(i) + ".png", 256, 256});
    for (int i = 0; i < 23; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02i.png", i);
        cases.push_back({name, 256, 256});
    }
    for (const Case& c : cases) {
        Picture picture = readPicture(c.name);
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        EXPECT_TRUE(picture.eightBit) << c.name;
    }
}

TEST(DataFiles, WordTilesLieInsideTheirRectanglesOnBlack) {
    Picture picture = readPicture("redvrelkman.png");
    ASSERT_EQ(picture.width, 1024);
    const int tiles[8][4] = {{20, 0, 240, 128},   {240, 0, 710, 128},   {20, 128, 240, 256},
                             {240, 128, 540, 256}, {20, 256, 290, 384},  {290, 256, 560, 384},
                             {20, 384, 130, 512},  {130, 384, 420, 512}};
    std::vector<int> owner(size_t(1024) * 512, -1);
    for (int k = 0; k < 8; ++k) {
        for (int y = tiles[k][1]; y < tiles[k][3]; ++y) {
            for (int x = tiles[k][0]; x < tiles[k][2]; ++x) owner[size_t(y) * 1024 + x] = k;
        }
    }
    float brightestOutside = 0;
    std::vector<int> litPixels(8, 0);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            float g = picture.grey(x, y);
            int k = owner[size_t(y) * 1024 + x];
            if (k < 0) {
                brightestOutside = std::fmax(brightestOutside, g);
            } else if (g > 128) {
                ++litPixels[size_t(k)];
            }
            // The two tiles of a line touch: a tile's border pixels stay dark so no word
            // spills into its neighbour under linear filtering.
            if (k >= 0 && (x == tiles[k][0] || x == tiles[k][2] - 1)) {
                EXPECT_LT(g, 8.0f) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(brightestOutside, 0.0f);
    for (int k = 0; k < 8; ++k) EXPECT_GT(litPixels[size_t(k)], 300) << "tile " << k << " is empty";
}

TEST(DataFiles, ClosingTextFillsOnlyTheTwoWindowsTheFinaleShows) {
    Picture picture = readPicture("szoveg.png");
    ASSERT_EQ(picture.height, 512);
    // File rows count from the top; the finale's t counts from the bottom.
    auto inFirstLine = [](int x, int y) { return x < 745 && y < 128; };  // s 0..0.728 visible
    auto inSecondLine = [](int x, int y) { return x < 460 && y >= 333 && y < 435; };
    int litFirst = 0, litSecond = 0;
    float brightestOutside = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            float g = picture.grey(x, y);
            if (inFirstLine(x, y)) {
                litFirst += g > 128;
            } else if (inSecondLine(x, y)) {
                litSecond += g > 128;
            } else {
                brightestOutside = std::fmax(brightestOutside, g);
            }
        }
    }
    EXPECT_GT(litFirst, 2000);
    EXPECT_GT(litSecond, 800);
    EXPECT_LT(brightestOutside, 4.0f);
}

TEST(DataFiles, StarsAndStripesTileWithoutASeam) {
    for (std::string name : {"csillagok.png", "csikos0.png", "csikos1.png", "csikos2.png", "csikos3.png"}) {
        Picture picture = readPicture(name);
        ASSERT_GT(picture.width, 0) << name;
        for (bool horizontal : {true, false}) {
            EdgeDifferences d = tilingDifferences(picture, horizontal);
            EXPECT_LT(d.acrossWrap, 2.0 * d.interior + 1.0) << name << (horizontal ? " across" : " down");
        }
    }
}

TEST(DataFiles, NoiseFramesAreAllDifferent) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 23; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02i.png", i);
        frames.push_back(readPicture(name).rgb);
        ASSERT_FALSE(frames.back().empty()) << name;
        for (int j = 0; j < i; ++j) EXPECT_NE(frames[size_t(j)], frames.back()) << j << " and " << i;
    }
}

// OpenGL's cube-map face selection: the major axis picks the face, (sc, tc) / |ma| give
// s and t. Returns the face and the texel's column and its row in the file (t = 1 is the
// file's top row, since the demo uploads rows bottom-up).
void cubeLookup(const double d[3], int size, int* face, int* column, int* fileRow) {
    double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        *face = d[0] > 0 ? 0 : 1;
        sc = d[0] > 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        *face = d[1] > 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] > 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        *face = d[2] > 0 ? 4 : 5;
        sc = d[2] > 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    double s = (sc / ma + 1) * 0.5, t = (tc / ma + 1) * 0.5;
    *column = std::min(size - 1, std::max(0, int(s * size)));
    int row = std::min(size - 1, std::max(0, int(t * size)));
    *fileRow = size - 1 - row;
}

TEST(DataFiles, PebbleCubeMapFacesMeetWithoutSeams) {
    Picture faces[6];
    for (int f = 0; f < 6; ++f) {
        faces[f] = readPicture("kavics" + std::to_string(f) + ".png");
        ASSERT_EQ(faces[f].width, faces[f].height);
        ASSERT_EQ(faces[f].width, faces[0].width);
    }
    const int n = faces[0].width;
    double interior = 0, seam = 0;
    int interiorCount = 0, seamCount = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < n; ++i) {
            // The four border texels at position i, and the direction across their edge.
            const int border[4][2] = {{0, i}, {n - 1, i}, {i, 0}, {i, n - 1}};
            const double step[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (int e = 0; e < 4; ++e) {
                int x = border[e][0], y = border[e][1];
                // This texel's direction, pushed one texel outwards across the edge; the
                // lookup lands on the neighbouring face.
                double s = (x + 0.5 + step[e][0]) / n, t = 1.0 - (y + 0.5 + step[e][1]) / n;
                double sc = 2 * s - 1, tc = 2 * t - 1;
                const double dirs[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc},
                                           {sc, -1, -tc}, {sc, -tc, 1},  {-sc, -tc, -1}};
                int otherFace, column, row;
                cubeLookup(dirs[f], n, &otherFace, &column, &row);
                EXPECT_NE(otherFace, f);
                seam += std::fabs(faces[f].grey(x, y) - faces[otherFace].grey(column, row));
                ++seamCount;
            }
        }
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x + 1 < n; ++x) {
                interior += std::fabs(faces[f].grey(x, y) - faces[f].grey(x + 1, y));
                ++interiorCount;
            }
        }
    }
    // Across a seam the texels differ no more than neighbours inside a face do (a face
    // turned or mirrored the wrong way doubles the difference on its four edges).
    EXPECT_LT(seam / seamCount, interior / interiorCount);
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
    return v;
}

TEST(DataFiles, NeonBuzzIsASeamlessStereo16BitLoop) {
    std::vector<uint8_t> wav = readFile(DATA_DIR + "neon.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(wav, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(wav, 24, 4), 44100u);  // frames per second
    EXPECT_EQ(le(wav, 34, 2), 16u);     // bits per sample
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    uint32_t dataBytes = le(wav, 40, 4);
    ASSERT_EQ(dataBytes, wav.size() - 44);
    ASSERT_EQ(dataBytes % 4, 0u);
    size_t frames = dataBytes / 4;
    EXPECT_GE(frames, 44100u / 4);  // long enough not to sound like a short repeat
    // The buzz repeats with the tube's 100 Hz flashes (441 frames), and the loop holds
    // whole flashes: the step from the last frame back to the first must look like the
    // steps at the same place of every other flash. A loop that does not close would
    // jump by a step unrelated to them.
    ASSERT_EQ(frames % 441, 0u);
    for (int side = 0; side < 2; ++side) {
        auto sample = [&](size_t frame) { return double(int16_t(le(wav, 44 + frame * 4 + size_t(side) * 2, 2))); };
        double peak = 0, samePlace = 0;
        for (size_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(sample(i)));
        for (size_t k = 441; k < frames; k += 441) samePlace = std::fmax(samePlace, std::fabs(sample(k) - sample(k - 1)));
        EXPECT_GT(peak, 8000.0) << "side " << side << " is too quiet";
        EXPECT_LE(std::fabs(sample(0) - sample(frames - 1)), 1.25 * samePlace + 64.0)
            << "the loop clicks on side " << side;
    }
}

TEST(DataFiles, SaucerModelIsWholeGroupsOfUnitNormalsAtTheExpectedSize) {
    std::vector<uint8_t> model = readFile(DATA_DIR + "ufo.vtx");
    ASSERT_GE(model.size(), 32u);
    size_t offset = 0;
    int groups = 0;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    while (offset < model.size()) {
        ASSERT_LE(offset + 32, model.size());
        int32_t triangles;
        std::memcpy(&triangles, model.data() + offset, 4);
        ASSERT_GT(triangles, 0);
        size_t end = offset + 32 + 96 * size_t(triangles);
        ASSERT_LE(end, model.size()) << "group " << groups << " runs past the end";
        for (size_t v = offset + 32; v < end; v += 32) {
            float f[8];
            std::memcpy(f, model.data() + v, sizeof f);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], f[k]);
                hi[k] = std::fmax(hi[k], f[k]);
            }
            ASSERT_NEAR(std::sqrt(f[3] * f[3] + f[4] * f[4] + f[5] * f[5]), 1.0f, 1e-4f);
            ASSERT_GE(f[6], 0.0f);
            ASSERT_LE(f[6], 1.0f);
            ASSERT_GE(f[7], 0.0f);
            ASSERT_LE(f[7], 1.0f);
        }
        offset = end;
        ++groups;
    }
    EXPECT_EQ(offset, model.size());
    EXPECT_GE(groups, 2);
    // About 10 units across and flat along z (the scene turns z up): scaled by 0.2 at a
    // distance of 10.5 that is about a sixth of the screen's height.
    EXPECT_NEAR(hi[0] - lo[0], 10.0f, 1.5f);
    EXPECT_NEAR(hi[1] - lo[1], 10.0f, 1.5f);
    EXPECT_LT(hi[2] - lo[2], 0.6f * (hi[0] - lo[0]));
    EXPECT_GT(hi[2], 0.0f);  // the canopy on top
}

}  // namespace
