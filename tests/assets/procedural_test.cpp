/*
 * Checks the noise functions and the textures built from them against fixed bytes, table entries
 * and sums worked out in the tests. All tests share one global random table, which the fixture
 * makes sure is filled before the first of them runs, and the expected lattice values are read
 * from that same table. The checks cover single samples, their sum over octaves and whole 512 by
 * 512 textures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "assets/procedural.h"
#include "shell/aligned.h"

namespace {

class Procedural : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A null pointer means the table is not filled yet; an earlier fill is reused.
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
    static float lattice(int channel, int x, int y, int z) {
        // x runs fastest, then y, z and channel: channel 1 at x 2, y 3, z 0 is entry 4096 + 48 + 2
        // = 4146.
        return RandomTable[((channel * 16 + z) * 16 + y) * 16 + x];
    }
};

TEST_F(Procedural, GrainTexelsMatchTheTableWalk) {
    std::vector<uint8_t> grain(512 * 512);
    FillGrainTexels(grain.data());
    EXPECT_EQ(grain[0], 162);
    EXPECT_EQ(grain[1], 158);
    EXPECT_EQ(grain[2], 138);
    EXPECT_EQ(grain[3], 202);
    EXPECT_EQ(grain[512], 214);              // row 1, column 0
    EXPECT_EQ(grain[511 * 512 + 511], 151);  // the last texel
    for (uint8_t texel : grain) {
        ASSERT_GE(texel, 126);
        ASSERT_LE(texel, 251);
    }
}

TEST_F(Procedural, ValueNoiseHitsLatticeValuesRepeatsEvery16AndInterpolatesAcrossTheWrap) {
    for (int channel : {0, 2, 4}) {
        for (int p : {0, 5, 15}) {
            // Whole coordinates leave no fraction to blend, so exact equality is expected. For p =
            // 5 the point is (5, 15, 3).
            EXPECT_EQ(ValueNoise(channel, float(p), float((p * 3) % 16), float((p * 7) % 16)),
                      lattice(channel, p, (p * 3) % 16, (p * 7) % 16));
        }
    }
    // Fractions exact in float, so the shifted arguments keep the same fraction.
    const float points[][3] = {{0.25f, 1.75f, 2.5f}, {7.25f, 0.5f, 13.75f}, {15.875f, 15.125f, 0.0625f}};
    for (const auto& p : points) {
        float base = ValueNoise(1, p[0], p[1], p[2]);
        EXPECT_EQ(ValueNoise(1, p[0] + 16.0f, p[1], p[2]), base);
        // In the first point y = 1.75 becomes -14.25, whose floor -15 wraps to 1 with the same
        // fraction 0.75.
        EXPECT_EQ(ValueNoise(1, p[0], p[1] - 16.0f, p[2]), base);
        EXPECT_EQ(ValueNoise(1, p[0], p[1], p[2] + 32.0f), base);
    }
    // x = -0.5: halfway between lattice column 15 (floor -1 wraps to 15) and column 0.
    float mean = lattice(3, 15, 4, 9) * 0.5f + lattice(3, 0, 4, 9) * 0.5f;
    EXPECT_FLOAT_EQ(ValueNoise(3, -0.5f, 4.0f, 9.0f), mean);
}

TEST_F(Procedural, FractalNoiseSumsSixOctaves) {
    float x = 1.3f, y = 2.6f, z = 0.7f;
    float expected = 0.0f, frequency = 1.0f, amplitude = 0.5f;
    // The weights run from 1/2 down to 1/64. The exact comparison below depends on the order of
    // these additions, because float sums round at each step.
    for (int octave = 0; octave < 6; ++octave) {
        expected = expected + ValueNoise(2, frequency * x, frequency * y, frequency * z) * amplitude;
        frequency *= 2.0f;
        amplitude *= 0.5f;
    }
    EXPECT_EQ(FractalNoise(2, x, y, z), expected);
}

TEST_F(Procedural, FractalTexelsAreTheKnownValuesAndTheRowFillMatchesTheScalarOneBitForBit) {
    std::vector<uint8_t> fast(512 * 512 * 4), scalar(512 * 512 * 4);
    FillFractalTexels(fast.data());
    FillFractalTexelsScalar(scalar.data());
    const uint8_t texel00[4] = {129, 112, 149, 122};
    const uint8_t texel10[4] = {129, 112, 148, 130};  // row 0, column 1
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(fast[c], texel00[c]) << "channel " << c;
        EXPECT_EQ(fast[4 + c], texel10[c]) << "channel " << c;
    }
    // Counting first gives one failure with a total instead of up to 1,048,576 messages.
    size_t differing = 0;
    for (size_t i = 0; i < fast.size(); ++i) differing += fast[i] != scalar[i];
    EXPECT_EQ(differing, 0u);
    uint8_t highest = 0;
    for (uint8_t byte : fast) highest = byte > highest ? byte : highest;
    EXPECT_LE(highest, 252);
}

}  // namespace
