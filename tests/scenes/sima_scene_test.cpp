/*
 * Tests the two nested blob shells against formulas worked out here and against surfaces built one
 * at a time. simaWobble turns a time s into source positions, the scene's blob builds triangles
 * from them at a given level, and shadeSimaSurface turns triangles into vertices with reflection
 * texture coordinates. The triangle count of buildSimaFrame is compared with the sum of both
 * shells. RandomTable is shared and must be filled before simaWobble is checked, while the scene
 * is created anew for each test.
 */
#include "scenes/sima_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/aligned.h"

namespace {

class SimaTest : public ::testing::Test {
protected:
    // RandomTable outlives a suite, so it is filled only when nothing has filled it yet.
    static void SetUpTestSuite() {
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
    // A fatal failure here skips the test body but not TearDown, so destroySimaSceneObjects also
    // runs after a failed create, on a scene that began value-initialised.
    void SetUp() override { ASSERT_TRUE(createSimaSceneObjects(&scene)); }
    void TearDown() override { destroySimaSceneObjects(&scene); }
    SimaScene scene{};
};

// The four values fit 0.63 + 0.13 * sin(pi * s / 4): the sine is 0 at s = 0 and 8, 1 at 2 and -1
// at 6. The sweep covers four such cycles, with 1e-6 of slack for float rounding.
TEST_F(SimaTest, SecondLevelBreathesBetween0Point5And0Point76) {
    EXPECT_FLOAT_EQ(simaSecondIso(0.0f), 0.63f);
    EXPECT_FLOAT_EQ(simaSecondIso(2.0f), 0.76f);
    EXPECT_FLOAT_EQ(simaSecondIso(6.0f), 0.5f);
    EXPECT_FLOAT_EQ(simaSecondIso(8.0f), 0.63f);
    for (float s = 0.0f; s <= 32.0f; s += 0.01f) {
        const float iso = simaSecondIso(s);
        EXPECT_GE(iso, 0.5f - 1e-6f) << s;
        EXPECT_LE(iso, 0.76f + 1e-6f) << s;
    }
}

// The angle is 30 * s degrees: s = 3 is a quarter turn, from (0, 0, 35) to (0, -35, 0), and s = 6
// a half turn.
TEST_F(SimaTest, ReflectionPointTurnsAboutXBy30DegreesPerBeat) {
    struct Case {
        float s;
        float x, y, z;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 35.0f},
        {1.0f, 0.0f, -17.5f, 30.310889f},  // 35 * (0, -sin 30deg, cos 30deg)
        {3.0f, 0.0f, -35.0f, 0.0f},
        {6.0f, 0.0f, 0.0f, -35.0f},
    };
    for (const Case& c : cases) {
        const Vec3 l = simaReflectionPoint(c.s);
        EXPECT_NEAR(l.x, c.x, 1e-5) << c.s;
        EXPECT_NEAR(l.y, c.y, 1e-5) << c.s;
        EXPECT_NEAR(l.z, c.z, 1e-5) << c.s;
    }
    const Vec3 start = simaReflectionPoint(0.0f);
    EXPECT_EQ(start.z, 35.0f);
}

TEST_F(SimaTest, SourcesFollowTheirSineSumsAroundTheGridMiddle) {
    for (float s : {0.0f, 3.25f, 17.0f}) {
        ParticlePosition sources[SIMA_SOURCE_COUNT];
        simaWobble(s, sources);
        double raw[SIMA_SOURCE_COUNT][3], mean[3] = {0, 0, 0};
        for (int i = 0; i < SIMA_SOURCE_COUNT; ++i) {
            // A source owns 27 table values in a row: 3 constant offsets, then 4 sine terms of 6
            // values, a speed and a phase for each axis. Source 1 therefore starts at 1348, right
            // after source 0's last value at 1347.
            const int p = 1321 + 27 * i;
            for (int a = 0; a < 3; ++a) {
                double v = 2.0 * RandomTable[p + a] - 1;
                for (int m = 0; m < 4; ++m) {
                    const int q = p + 3 + 6 * m;
                    v += std::sin(1.1 * s * (2.0 * RandomTable[q + 2 * a] - 1) +
                                  (2.0 * RandomTable[q + 2 * a + 1] - 1));
                }
                raw[i][a] = 4.2 * v;
                mean[a] += raw[i][a] / SIMA_SOURCE_COUNT;
            }
        }
        // Subtracting the mean keeps the sources' centre fixed however they drift; the 20 added to
        // z then puts that centre at (0, 0, 20).
        for (int i = 0; i < SIMA_SOURCE_COUNT; ++i) {
            EXPECT_NEAR(sources[i].x, raw[i][0] - mean[0], 1e-4) << s << " source " << i;
            EXPECT_NEAR(sources[i].y, raw[i][1] - mean[1], 1e-4) << s << " source " << i;
            EXPECT_NEAR(sources[i].z, raw[i][2] - mean[2] + 20.0, 1e-4) << s << " source " << i;
        }
    }
}

// With d the unit vector from the position to the eye, the expected vector is 2 * (n . d) * n - d.
// In the last case n . d = 0.8, so y is 1.6 - 0.8 = 0.8 and z is -0.6.
TEST_F(SimaTest, ReflectionVectorMirrorsTheViewDirectionAboutTheNormal) {
    struct Case {
        Vec3 position, normal, eye, expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 35}, {0, 0, 1}},                       // looking straight in
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 35}, {0, 0, -1}},                      // grazing
        {{35, 0, 0}, {0, 0, 1}, {0, 0, 35}, {0.70710678f, 0, 0.70710678f}},  // 45 degrees
        {{1, 2, 3}, {0, 1, 0}, {1, 6, 6}, {0, 0.8f, -0.6f}},                 // d = (0, 0.8, 0.6)
    };
    std::vector<BlobTriangle> triangles(2);
    for (const Case& c : cases) {
        for (BlobTriangle& t : triangles)
            for (BlobVertex& v : t.vertex) v = BlobVertex{c.position, c.normal};
        // Two triangles fill six vertices; the seventh is a guard against writing past them.
        std::vector<ShadedVertex> out(7);
        out[6].position[0] = 1234.0f;  // must stay untouched
        shadeSimaSurface(triangles.data(), 2, c.eye, out.data());
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(out[k].position[0], c.position.x);
            EXPECT_EQ(out[k].position[1], c.position.y);
            EXPECT_EQ(out[k].position[2], c.position.z);
            for (float colour : out[k].colour) EXPECT_EQ(colour, 1.0f);
            EXPECT_NEAR(out[k].texCoord[0], c.expected.x, 1e-6);
            EXPECT_NEAR(out[k].texCoord[1], c.expected.y, 1e-6);
            EXPECT_NEAR(out[k].texCoord[2], c.expected.z, 1e-6);
        }
        EXPECT_EQ(out[6].position[0], 1234.0f);
    }
}

// The frame holds both shells: exactly the triangles of the outer surface at 0.4 and of
// the inner one at the breathing level, each built alone.
TEST_F(SimaTest, FrameDrawsTheOuterAndTheInnerShell) {
    for (float s : {0.0f, 2.0f, 6.0f, 11.3f}) {
        const int n = buildSimaFrame(&scene, s);
        // The same s gives the same sources, so the shells rebuilt below are the ones the frame
        // drew.
        ParticlePosition sources[SIMA_SOURCE_COUNT];
        simaWobble(s, sources);
        const int outer = scene.blob->buildSurface(sources, SIMA_SOURCE_COUNT, SIMA_OUTER_ISO);
        const int inner = scene.blob->buildSurface(sources, SIMA_SOURCE_COUNT, simaSecondIso(s));
        EXPECT_GT(outer, 0) << s;
        EXPECT_GT(inner, 0) << s;
        EXPECT_LT(inner, outer) << s;  // the inner shell is the smaller surface
        EXPECT_EQ(n, outer + inner) << s;
        EXPECT_LE(3 * n, SIMA_VERTEX_CAPACITY) << s;
    }
}

// Every vertex of the inner shell lies well inside the outer one (field above 0.4), so the
// shells never touch, over a whole breathing cycle.
TEST_F(SimaTest, ShellsNeverTouch) {
    for (float s = 0.0f; s < 8.0f; s += 0.5f) {
        ParticlePosition sources[SIMA_SOURCE_COUNT];
        simaWobble(s, sources);
        const float iso = simaSecondIso(s);
        ASSERT_GT(iso, SIMA_OUTER_ISO);
        const int inner = scene.blob->buildSurface(sources, SIMA_SOURCE_COUNT, iso);
        ASSERT_GT(inner, 0);
        // Starts above the limit tested below, so only a sampled vertex can fail it; the assertion
        // above makes sure there are vertices to sample. The tightest moment is s = 6, where the
        // level is 0.5 and the limit 0.45.
        float lowest = 1.0f;
        for (int t = 0; t < inner; ++t)
            for (const BlobVertex& v : scene.blob->triangles[t].vertex)
                lowest = std::fmin(lowest, scene.blob->fieldValue(v.position.x, v.position.y, v.position.z));
        EXPECT_GT(lowest, SIMA_OUTER_ISO + 0.05f) << "s = " << s;
    }
}

TEST_F(SimaTest, SurfaceLargerThanTheVertexArrayIsClipped) {
    const int full = buildSimaFrame(&scene, 1.0f);
    // With more than 100 triangles the smaller capacity really clips, and vertex 300 belongs to
    // the full frame.
    ASSERT_GT(full, 100);
    // Copied before the sentinel overwrites it, to prove at the end that a full rebuild writes
    // this vertex again.
    const ShadedVertex reference = scene.vertexArray[3 * 100];
    // Room for 100 whole triangles and one spare vertex; the sentinel after must survive.
    scene.vertexCapacity = 3 * 100 + 1;
    scene.vertexArray[3 * 100].position[0] = -777.0f;
    EXPECT_EQ(buildSimaFrame(&scene, 1.0f), 100);
    EXPECT_EQ(scene.vertexArray[3 * 100].position[0], -777.0f);
    scene.vertexCapacity = SIMA_VERTEX_CAPACITY;
    EXPECT_EQ(buildSimaFrame(&scene, 1.0f), full);
    EXPECT_EQ(scene.vertexArray[3 * 100].position[0], reference.position[0]);
}

}  // namespace
