// The generated data files: the generator's output is the same bytes on every run, and
// every file has the size, format and layout the show relies on (tile rectangles, text
// windows, tiling, a seamless cube map, a seamless sound loop, a well-formed model).
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <map>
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

// The model file read as its groups of vertices (x y z, nx ny nz, u v); empty when the
// groups do not fill the file exactly or a group is empty.
struct ModelVertex {
    float p[3], n[3], u, v;
};
std::vector<std::vector<ModelVertex>> readModelGroups(const std::vector<uint8_t>& model) {
    std::vector<std::vector<ModelVertex>> groups;
    size_t offset = 0;
    while (offset + 32 <= model.size()) {
        int32_t triangles;
        std::memcpy(&triangles, model.data() + offset, 4);
        const size_t end = offset + 32 + 96 * size_t(triangles);
        if (triangles <= 0 || end > model.size()) return {};
        groups.emplace_back(3 * size_t(triangles));
        std::memcpy(groups.back().data(), model.data() + offset + 32, end - offset - 32);
        offset = end;
    }
    if (offset != model.size()) return {};
    return groups;
}

double dot(const float* a, const float* b) { return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]; }

// The saucer is whole groups, at the procedural hull's scale and in its axes (z is the
// craft's axis): about 49 across and 14 tall, centred on the origin, with a few groups and
// 5,000 to 30,000 triangles.
TEST(DataFiles, SaucerModelIsWholeGroupsAtTheHullsScale) {
    static_assert(sizeof(ModelVertex) == 32, "the file's vertex record");
    const auto groups = readModelGroups(readFile(DATA_DIR + "ufo.vtx"));
    ASSERT_FALSE(groups.empty()) << "ufo.vtx is not whole, non-empty groups";
    EXPECT_GE(groups.size(), 3u);
    EXPECT_LE(groups.size(), 10u);
    size_t triangles = 0;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto& group : groups) {
        triangles += group.size() / 3;
        for (const ModelVertex& v : group) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], v.p[k]);
                hi[k] = std::fmax(hi[k], v.p[k]);
            }
            ASSERT_NEAR(std::sqrt(dot(v.n, v.n)), 1.0, 1e-4);
            ASSERT_TRUE(v.u >= 0.0f && v.u <= 1.0f && v.v >= 0.0f && v.v <= 1.0f);
        }
    }
    EXPECT_GE(triangles, 5000u);
    EXPECT_LE(triangles, 30000u);
    EXPECT_NEAR(hi[0] - lo[0], 49.0f, 4.9f);
    EXPECT_NEAR(hi[1] - lo[1], 49.0f, 4.9f);
    EXPECT_NEAR(hi[2] - lo[2], 14.0f, 1.4f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lo[k] + hi[k], 0.0f, 0.5f) << "not centred along axis " << k;
}

// The colours come from the normals, so they must match the shape: every corner's normal
// leans the way its triangle faces (counter-clockwise seen from outside), and where
// corners of a group meet at one point their normals either agree (a smooth surface) or
// part by a clear angle (a crease), never by the few degrees of a faceted curve.
TEST(DataFiles, SaucerNormalsAreSmoothOrCreasedAndFaceOutwards) {
    const auto groups = readModelGroups(readFile(DATA_DIR + "ufo.vtx"));
    ASSERT_FALSE(groups.empty());
    const double SAME = std::cos(0.5 * M_PI / 180.0), CREASE = std::cos(10.0 * M_PI / 180.0);
    size_t smoothPoints = 0, creasePoints = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        for (size_t t = 0; t < group.size(); t += 3) {
            const float* a = group[t].p;
            const float* b = group[t + 1].p;
            const float* c = group[t + 2].p;
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
            const double area = std::sqrt(dot(face, face));
            ASSERT_GT(area, 1e-7) << "group " << g << " triangle " << t / 3 << " is degenerate";
            for (float& f : face) f = float(f / area);
            for (size_t k = t; k < t + 3; ++k)
                ASSERT_GT(dot(group[k].n, face), std::cos(45.0 * M_PI / 180.0))
                    << "group " << g << " triangle " << t / 3 << " corner " << k - t;
        }
        std::map<std::array<long, 3>, std::vector<const float*>> atPoint;
        for (const ModelVertex& v : group)
            atPoint[{std::lround(v.p[0] * 1000.0f), std::lround(v.p[1] * 1000.0f), std::lround(v.p[2] * 1000.0f)}]
                .push_back(v.n);
        for (const auto& point : atPoint) {
            const std::vector<const float*>& normals = point.second;
            bool crease = false;
            for (size_t i = 0; i < normals.size(); ++i)
                for (size_t j = i + 1; j < normals.size(); ++j) {
                    const double cosine = std::fmin(1.0, dot(normals[i], normals[j]));
                    ASSERT_TRUE(cosine >= SAME || cosine <= CREASE)
                        << "group " << g << ": normals part by " << std::acos(cosine) * 180.0 / M_PI
                        << " degrees at (" << point.first[0] / 1000.0 << ", " << point.first[1] / 1000.0
                        << ", " << point.first[2] / 1000.0 << ")";
                    crease = crease || cosine <= CREASE;
                }
            if (point.second.size() > 1) ++(crease ? creasePoints : smoothPoints);
        }
    }
    // Both kinds exist: rings of creases at the bevels and steps, smooth lenses and dome.
    EXPECT_GE(creasePoints, 100u);
    EXPECT_GE(smoothPoints, 1000u);
}

}  // namespace
