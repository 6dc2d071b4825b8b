/*
 * Tests the saucer's flight path, its shake and the transform that places a model's vertices,
 * using small models built in memory. ufoModelSize walks the groups and yields the byte size and
 * group count that transformUfoModel takes next; the transform reads the loaded model and writes
 * to a separate work buffer. Expected positions are recomputed in double from the elementary
 * turns, the path offset and the shake. The shake reads RandomTable, so the table must be filled
 * first.
 */
#include "scenes/ufo_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "shell/aligned.h"

namespace {

constexpr int VTX_VERTEX_BYTES = sizeof(VtxVertex);
constexpr int VTX_VERTEX_FLOATS = VTX_VERTEX_BYTES / sizeof(float);

struct V3 {
    double x, y, z;
};

// A model of groups with the given triangle counts; vertex k of the model sits at
// (k, 2k, 3k) with normal (0, 0, 1), u = 0.25, v = 0.75; header bytes 4..31 hold a pattern.
std::vector<unsigned char> makeModel(const std::vector<int32_t>& triangleCounts) {
    std::vector<unsigned char> bytes;
    // Runs on across the groups, so each vertex has its own position and a mix-up between groups
    // shows up.
    int vertex = 0;
    for (int32_t t : triangleCounts) {
        unsigned char header[VTX_GROUP_HEADER_BYTES];
        for (size_t i = 0; i < VTX_GROUP_HEADER_BYTES; ++i) header[i] = static_cast<unsigned char>(0xA0 + i);
        // The triangle count replaces the first four pattern bytes; the rest of the header only
        // serves to show that it is copied.
        std::memcpy(header, &t, 4);
        bytes.insert(bytes.end(), header, header + VTX_GROUP_HEADER_BYTES);
        for (int k = 0; k < 3 * t; ++k, ++vertex) {
            float v[VTX_VERTEX_FLOATS] = {float(vertex), 2.0f * vertex, 3.0f * vertex, 0, 0, 1, 0.25f,
                                          0.75f};
            const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
            bytes.insert(bytes.end(), p, p + VTX_VERTEX_BYTES);
        }
    }
    return bytes;
}

// groupOffset is the byte offset of the group's header, and k counts vertices within that group.
// The floats at the result are position 0 to 2, normal 3 to 5, then u and v.
float* vertexAt(std::vector<unsigned char>& model, int groupOffset, int k) {
    return reinterpret_cast<float*>(model.data() + groupOffset + VTX_GROUP_HEADER_BYTES +
                                    k * VTX_VERTEX_BYTES);
}

// The elementary turns, in double: about x by a, about y by a, about z by a.
V3 turnX(V3 p, double a) { return {p.x, std::cos(a) * p.y - std::sin(a) * p.z, std::sin(a) * p.y + std::cos(a) * p.z}; }
V3 turnY(V3 p, double a) { return {std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z}; }
V3 turnZ(V3 p, double a) { return {std::cos(a) * p.x - std::sin(a) * p.y, std::sin(a) * p.x + std::cos(a) * p.y, p.z}; }

// The saucer's own orientation at b: a1 about x, then -a2 about y, then the -0.2 lean.
V3 orient(V3 p, double b) {
    // At b = 0, a1 is -pi/2, which takes the normal (0, 0, 1) to (0, 1, 0). The turn about y
    // leaves that alone, and the lean makes it about (0.199, 0.980, 0).
    double a1 = 0.4 * std::sin(b * 0.6666667) - M_PI / 2;
    double a2 = 5.3 * std::cos(b * 2 / 7);
    return turnZ(turnY(turnX(p, a1), -a2), -0.2);
}

class UfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
};

// At b = 0 the cosine in t is 1, giving -20 * 2 = -40, both sines vanish, and the cosine term of w
// leaves 10. The amplitude falls from its peak of 2 at beat 2 to nothing at beat 6.
TEST_F(UfoTest, StartsFarLeftWithHalfShake) {
    UfoPathOffset o = ufoPathOffset(0.0f);
    EXPECT_FLOAT_EQ(o.t, -40.0f);
    EXPECT_FLOAT_EQ(o.u, 0.0f);
    EXPECT_FLOAT_EQ(o.w, 10.0f);
    EXPECT_FLOAT_EQ(ufoShakeAmplitude(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(ufoShakeAmplitude(2.0f), 2.0f);  // D = 1 at the top of the 8-beat pulse
    EXPECT_NEAR(ufoShakeAmplitude(6.0f), 0.0f, 1e-6);
}

TEST_F(UfoTest, JumpsOnEveryFourBeatBoundary) {
    struct Case {
        float b;
        double t, u, w;  // the window's jump on top of the base path
    } cases[] = {
        {3.999f, 0, 0, 0},     {4.0f, -10, -40, -10}, {7.999f, -10, -40, -10}, {8.0f, 7, 20, 12},
        {12.0f, -7, -15, -19}, {16.0f, 17, 2, -3},    {20.0f, -3, -25, 15},    {24.0f, -11, 8, -7},
        {27.999f, -11, 8, -7}, {28.0f, 9, -10, -8},   {32.0f, 9, -10, -8},     {32.01f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Widened from the float passed to ufoPathOffset, so both sides work from the same rounded
        // beat.
        const double b = c.b;
        const double baseT = -20 * (std::cos(b * 10 / 19) + 1);
        const double baseU = 8 * std::sin(b * 5 / 27);
        const double baseW = 20 * std::sin(b * 10 / 21) + 10 * std::cos(2.1 * b);
        UfoPathOffset o = ufoPathOffset(c.b);
        EXPECT_NEAR(o.t - baseT, c.t, 1e-4) << "b = " << c.b;
        EXPECT_NEAR(o.u - baseU, c.u, 1e-4) << "b = " << c.b;
        EXPECT_NEAR(o.w - baseW, c.w, 1e-4) << "b = " << c.b;
    }
}

TEST_F(UfoTest, TurnsLeansAndPlacesEveryVertex) {
    std::vector<unsigned char> model = makeModel({1, 2});
    int32_t groups = 0;
    const int32_t size = ufoModelSize(model.data(), int32_t(model.size()), 2, &groups);
    ASSERT_EQ(groups, 2);
    std::vector<unsigned char> work(model.size());

    for (float b : {0.0f, 5.5f, 17.25f}) {
        transformUfoModel(model.data(), work.data(), size, groups, b);
        const UfoPathOffset o = ufoPathOffset(b);
        const float J = ufoShakeAmplitude(b);
        // Picks the two neighbouring table values for this beat's shake: b = 5.5 gives 676.5, so
        // entries 676 and 677.
        const int i = int(std::floor(123.0f * b));
        // The path's w is the height y and its u is the depth z. Only x and z shake; the height
        // follows the path alone.
        const V3 place = {o.t + (2.0 * RandomTable[i] - 1) * J, o.w, o.u + (2.0 * RandomTable[i + 1] - 1) * J};
        // A normal is turned like a position but never shifted, so one expected value serves all
        // vertices of the model.
        const V3 normal = orient({0, 0, 1}, b);

        int vertex = 0;
        // The second group starts at byte 128, after a 32-byte header and three vertices of 32
        // bytes. Its first vertex is number 3, at (3, 6, 9) in the model.
        for (int groupOffset : {0, 32 + 3 * 32}) {
            const int triangles = groupOffset == 0 ? 1 : 2;
            for (int k = 0; k < 3 * triangles; ++k, ++vertex) {
                const float* v = vertexAt(work, groupOffset, k);
                const V3 p = orient({double(vertex), 2.0 * vertex, 3.0 * vertex}, b);
                EXPECT_NEAR(v[0], place.x + p.x, 1e-4) << "b = " << b << " vertex " << vertex;
                EXPECT_NEAR(v[1], place.y + p.y, 1e-4) << "b = " << b << " vertex " << vertex;
                EXPECT_NEAR(v[2], place.z + p.z, 1e-4) << "b = " << b << " vertex " << vertex;
                EXPECT_NEAR(v[3], normal.x, 1e-5);
                EXPECT_NEAR(v[4], normal.y, 1e-5);
                EXPECT_NEAR(v[5], normal.z, 1e-5);
                EXPECT_EQ(v[6], 0.25f);  // u and v are not touched
                EXPECT_EQ(v[7], 0.75f);
            }
        }
        // Group headers are copied as they are.
        EXPECT_EQ(std::memcmp(work.data(), model.data(), VTX_GROUP_HEADER_BYTES), 0);
        EXPECT_EQ(std::memcmp(work.data() + 128, model.data() + 128, VTX_GROUP_HEADER_BYTES), 0);
    }
}

// The turns leave the origin where it is, so this vertex shows the offset alone. At beat 0 the
// shake uses entries 0 and 1 with amplitude 0.5.
TEST_F(UfoTest, OriginLandsOnThePathWithTheTableShakeAtBeatZero) {
    std::vector<unsigned char> model = makeModel({1});  // vertex 0 is the origin
    std::vector<unsigned char> work(model.size());
    transformUfoModel(model.data(), work.data(), int32_t(model.size()), 1, 0.0f);
    const float* v = vertexAt(work, 0, 0);
    EXPECT_FLOAT_EQ(v[0], -40.0f + (2.0f * RandomTable[0] - 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    EXPECT_FLOAT_EQ(v[2], (2.0f * RandomTable[1] - 1.0f) * 0.5f);
}

TEST_F(UfoTest, TwoFramesAtOneBeatGiveIdenticalVertices) {
    std::vector<unsigned char> model = makeModel({3, 1});
    const std::vector<unsigned char> original = model;
    std::vector<unsigned char> work(model.size()), first;
    const int32_t size = int32_t(model.size());
    transformUfoModel(model.data(), work.data(), size, 2, 13.7f);
    first = work;
    // Another beat in between overwrites the work buffer, so the repeat below matches only if each
    // result depends on the model and the beat and not on what the buffer held.
    transformUfoModel(model.data(), work.data(), size, 2, 21.2f);
    EXPECT_NE(work, first);
    transformUfoModel(model.data(), work.data(), size, 2, 13.7f);
    EXPECT_EQ(work, first);
    EXPECT_EQ(model, original);  // the loaded model itself never changes
}

TEST_F(UfoTest, ModelSizeKeepsOnlyWholeGroups) {
    const std::vector<unsigned char> model = makeModel({2, 1, 4});  // 224 + 128 + 416 bytes
    std::vector<unsigned char> negative = makeModel({1, 1});
    const int32_t minusOne = -1;
    // Byte 128 is the second group's count, so the first group of one triangle stays valid and the
    // walk must end with 128 bytes and one group.
    std::memcpy(negative.data() + 128, &minusOne, 4);
    struct Case {
        const std::vector<unsigned char>* bytes;
        int32_t fileSize, groupCount, size, used;
    } cases[] = {
        {&model, 768, 3, 768, 3},     // well-formed: the file size
        {&model, 768, 2, 352, 2},     // only the counted groups
        {&model, 767, 3, 352, 2},     // the last group runs past the end: dropped
        {&model, 224, 3, 224, 1},
        {&model, 223, 3, 0, 0},
        {&model, 20, 3, 0, 0},        // not even a header
        {&negative, 256, 2, 128, 1},  // a negative triangle count stops the walk
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves the count unwritten fails, even where 0 groups
        // are expected.
        int32_t used = -1;
        EXPECT_EQ(ufoModelSize(c.bytes->data(), c.fileSize, c.groupCount, &used), c.size)
            << c.fileSize << " / " << c.groupCount;
        EXPECT_EQ(used, c.used) << c.fileSize << " / " << c.groupCount;
    }
}

}  // namespace
