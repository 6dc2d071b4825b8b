#include "scenes/finale_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

class FinaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
    static FinaleFrame at(float T) { return computeFinaleFrame(FINALE_START_BEAT + T); }
};

TEST_F(FinaleTest, NoisePictureCyclesAt19Point3PerBeatAndFadesAfterBeat12) {
    struct Case {
        float T;
        float brightness;
    } cases[] = {{0.0f, 1.0f}, {12.0f, 1.0f}, {16.0f, 0.5f}, {20.0f, 0.0f}, {25.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(at(c.T).noiseBrightness, c.brightness) << "T = " << c.T;
    // floor(T * 19.3) mod 23: 0, floor(19.3) = 19, floor(38.6) = 38 -> 15.
    EXPECT_EQ(at(0.0f).noiseIndex, 0);
    EXPECT_EQ(at(1.0f).noiseIndex, 19);
    EXPECT_EQ(at(2.0f).noiseIndex, 15);
    // The picture changes every 1/19.3 beat and the 23 pictures repeat in order.
    EXPECT_EQ(at(0.05f).noiseIndex, 0);
    EXPECT_EQ(at(0.06f).noiseIndex, 1);
    EXPECT_EQ(at(23.0f / 19.3f + 0.001f).noiseIndex, 0);
}

TEST_F(FinaleTest, GrainFlashStartsAtFullStrengthAndIsGoneAtBeat8) {
    FinaleFrame start = at(0.0f);
    ASSERT_TRUE(start.grainShown);
    // T = 0: idx = 0, g = 1, so each channel is (R[c] + 1) / 2.
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(start.grainColor[c], (RandomTable[c] + 1.0f) * 0.5f) << c;

    FinaleFrame half = at(4.0f);  // g = 0.5, idx = floor(2050) = 2050
    ASSERT_TRUE(half.grainShown);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(half.grainColor[c], 0.5f * (RandomTable[2050 + c] + 1.0f) * 0.5f) << c;

    EXPECT_TRUE(at(7.99f).grainShown);
    EXPECT_FALSE(at(8.0f).grainShown);
}

// The reduced-flash look: the same fade, but the tint drifts between random colours once a
// beat. Frame to frame (a 60th of a second, 0.038 beats) each channel moves by a small step,
// where the show's tint jumps by up to half the fade.
TEST_F(FinaleTest, ReducedGrainFlashDriftsOnceABeat) {
    SceneParams.ReduceFlashes = true;
    for (int beat = 0; beat < 8; ++beat) {
        const FinaleFrame f = at(static_cast<float>(beat));
        const float g = 1.0f - beat * 0.125f;
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(f.grainColor[c], g * (RandomTable[3 * beat + c] + 1.0f) * 0.5f) << beat << " " << c;
    }
    float largestStep = 0.0f;
    const float frame = 2.3f / 60.0f;
    for (float T = 0.0f; T + frame < 8.0f; T += frame) {
        const FinaleFrame a = at(T), b = at(T + frame);
        for (int c = 0; c < 3; ++c) largestStep = std::max(largestStep, std::fabs(b.grainColor[c] - a.grainColor[c]));
    }
    SceneParams.ReduceFlashes = false;
    EXPECT_LT(largestStep, 0.03f);
    // The show's own tint, for comparison, jumps far more between two frames.
    float showStep = 0.0f;
    for (float T = 0.0f; T + frame < 1.0f; T += frame) {
        const FinaleFrame a = at(T), b = at(T + frame);
        for (int c = 0; c < 3; ++c) showStep = std::max(showStep, std::fabs(b.grainColor[c] - a.grainColor[c]));
    }
    EXPECT_GT(showStep, 0.2f);
}

TEST_F(FinaleTest, FirstLineFadesInOverBeats6To8AndOutOver10To12) {
    struct Case {
        float T;
        bool shown;
        float brightness;
    } cases[] = {
        {5.9f, false, 0.0f}, {6.0f, true, 0.0f},  {7.0f, true, 0.5f},  {8.0f, true, 1.0f},
        {9.0f, true, 1.0f},  {10.0f, true, 1.0f}, {11.0f, true, 0.5f}, {12.0f, true, 0.0f},
        {12.1f, false, 0.0f},
    };
    for (const Case& c : cases) {
        FinaleFrame f = at(c.T);
        EXPECT_EQ(f.firstLineShown, c.shown) << "T = " << c.T;
        if (c.shown) {
            EXPECT_FLOAT_EQ(f.firstLineBrightness, c.brightness) << "T = " << c.T;
        }
    }
}

TEST_F(FinaleTest, FirstLineJittersAroundItsPlace) {
    // (2R + 1) * 0.01 lies in (0.01, 0.03): x in (-0.19, -0.17), y in (0.01, 0.03).
    bool moved = false;
    FinaleFrame first = at(6.0f);
    for (float T = 6.0f; T <= 12.0f; T += 0.013f) {
        FinaleFrame f = at(T);
        EXPECT_GT(f.firstLineOffset[0], -0.19f);
        EXPECT_LT(f.firstLineOffset[0], -0.17f);
        EXPECT_GT(f.firstLineOffset[1], 0.01f);
        EXPECT_LT(f.firstLineOffset[1], 0.03f);
        moved |= f.firstLineOffset[0] != first.firstLineOffset[0];
    }
    EXPECT_TRUE(moved);
    // At T = 6 the index is floor(3075) = 3075.
    EXPECT_FLOAT_EQ(first.firstLineOffset[0], (2.0f * RandomTable[3080] + 1.0f) * 0.01f - 0.2f);
    EXPECT_FLOAT_EQ(first.firstLineOffset[1], (2.0f * RandomTable[3081] + 1.0f) * 0.01f);
}

TEST_F(FinaleTest, SecondLineFadesInFrom22IsFullFrom24To26AndBlackFrom28) {
    struct Case {
        float T;
        bool shown;
        float brightness;
    } cases[] = {
        {21.0f, false, 0.0f}, {22.0f, false, 0.0f}, {23.0f, true, 0.5f}, {24.0f, true, 1.0f},
        {25.0f, true, 1.0f},  {26.0f, true, 1.0f},  {27.0f, true, 0.5f}, {28.0f, true, 0.0f},
        {28.5f, true, 0.0f},  {32.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        FinaleFrame f = at(c.T);
        EXPECT_EQ(f.secondLineShown, c.shown) << "T = " << c.T;
        if (c.shown) {
            EXPECT_FLOAT_EQ(f.secondLineBrightness, c.brightness) << "T = " << c.T;
        }
    }
}

}  // namespace
