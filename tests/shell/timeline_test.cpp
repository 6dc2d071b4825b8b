// The script: the clear colour and the numbers the scenes read, at the thresholds and on
// the smooth curves; and the start-up values. Which scenes each beat draws is held to the
// scene table's list of the show's parts by tests/scenes/scene_table_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shell/scene_params.h"

namespace {

struct FloatMember {
    const char* name;
    float SceneParamsRecord::*member;
    float value;
};
struct FlagMember {
    const char* name;
    bool SceneParamsRecord::*member;
    bool value;
};

#define F(name, value) FloatMember{#name, &SceneParamsRecord::name, value}
#define B(name, value) FlagMember{#name, &SceneParamsRecord::name, value}

struct TimelineCase {
    float before;  // a beat drawn first (NaN: the start-up values), as in a running show
    float beat;
    float clear[4];
    std::vector<FloatMember> numbers;
    std::vector<FlagMember> flags;
};

const float NONE = NAN;

TEST(Timeline, ScriptAtTheThresholdsAndOnTheCurves) {
    const TimelineCase cases[] = {
        {NONE, 0.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 0.0f), F(SpriteBrightness, 0.3f)}, {B(FlyersEnabled, false)}},
        {NONE, 24.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 0.1f), F(SpriteBrightness, 0.3f)}, {}},
        {NONE, 48.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 0.2f)}, {}},
        {NONE, 60.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 0.4f), F(SpriteBrightness, 0.45f)}, {}},
        // Beat 64 itself: both curves give 1 and 0.9; the flyers need a beat above 64.
        {NONE, 64.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 1.0f), F(SpriteBrightness, 0.9f)}, {B(FlyersEnabled, false)}},
        {NONE, 68.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 1.0f), F(SpriteBrightness, 0.65f), F(FlyersStart, 64.0f)}, {B(FlyersEnabled, true)}},
        {NONE, 100.0f, {0, 0, 0, 0}, {F(SpriteBrightness, 0.4f)}, {B(FlyersEnabled, true)}},
        // Beat 128: opening off and picture tiles on in the same call; what no step
        // writes keeps the previous frame's value.
        {100.0f, 128.0f, {0, 0, 0, 0}, {F(TileSceneStart, 128.0f), F(StarfieldBrightness, 1.0f), F(SpriteBrightness, 0.4f)}, {B(FlyersEnabled, true)}},
        {130.0f, 144.0f, {0, 0, 0, 0}, {F(StarfieldBrightness, 0.3f), F(SpriteBrightness, 0.4f), F(UfoSceneStart, 144.0f)},
         {B(FlyersEnabled, false), B(StarfieldEnabled, true), B(UfoHullShown, false)}},
        {NONE, 176.0f, {0.2f, 0.6f, 0.4f, 1.0f}, {F(ParticleSceneStart, 160.0f), F(CameraDistanceScale, 1.4f)},
         {B(SpritesEnabled, false), B(ParticleSceneTextured, true)}},
        {NONE, 241.0f, {0, 0, 0, 0}, {F(SpriteBrightness, 0.4f), F(OpeningReplayOffset, 64.0f), F(SimaSceneStart, 240.0f)},
         {B(StarfieldEnabled, false), B(SpritesEnabled, true), B(FlyersEnabled, false)}},
        {NONE, 243.0f, {0, 0, 0, 0}, {F(SpriteBrightness, 0.25f)}, {}},
        {NONE, 272.0f, {0, 0, 0, 0}, {F(CameraDistanceScale, 1.1f), F(ParticleScene2Start, 264.0f), F(ParticleScene2PathSpeed, 1.0f)}, {}},
        {NONE, 304.0f, {0, 0, 0, 1}, {F(CameraDistanceScale, 1.9f), F(ParticleSceneStart, 224.0f), F(ParticleSceneSpeedupBeat, 80.0f)},
         {B(ParticleSceneTextured, false)}},
        {NONE, 306.0f, {0, 0, 0, 1}, {F(CameraDistanceScale, 1.6f)}, {}},
        {NONE, 368.0f, {0, 0, 0, 1}, {}, {}},
        {NONE, 400.0f, {0, 0, 0, 1}, {}, {}},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE("beat " + std::to_string(c.beat) + (std::isnan(c.before) ? "" : " after " + std::to_string(c.before)));
        SceneParams = SceneParamsRecord{};
        if (!std::isnan(c.before)) Timeline(c.before);
        Timeline(c.beat);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(SceneParams.ClearColor[i], c.clear[i]) << "ClearColor[" << i << "]";
        for (const FloatMember& m : c.numbers) EXPECT_FLOAT_EQ(SceneParams.*m.member, m.value) << m.name;
        for (const FlagMember& m : c.flags) EXPECT_EQ(SceneParams.*m.member, m.value) << m.name;
        EXPECT_FALSE(SceneParams.DrawSuppressed);
    }
}

TEST(Timeline, StartupValuesHoldUntilTheFirstCallWhichEndsDrawSuppressed) {
    SceneParamsRecord p;
    EXPECT_TRUE(p.DrawSuppressed) << "the warm-up draws before the first frame draw nothing";
    EXPECT_TRUE(p.StarfieldEnabled && p.SpritesEnabled && p.ParticleSceneTextured);
    EXPECT_FALSE(p.FlyersEnabled || p.UfoHullShown);
    EXPECT_EQ(p.StarfieldBrightness, 0.5f);
    EXPECT_EQ(p.SpriteBrightness, 0.7f);
    EXPECT_EQ(p.TileSceneStart, 128.0f);
    EXPECT_EQ(p.CameraDistanceScale, 1.0f);
    EXPECT_EQ(p.ParticleScene2PathSpeed, 1.0f);

    // Any beat, even past the show, ends the suppression for good.
    for (float beat : {0.0f, 500.0f}) {
        SceneParams = SceneParamsRecord{};
        Timeline(beat);
        EXPECT_FALSE(SceneParams.DrawSuppressed) << beat;
        Timeline(beat);
        EXPECT_FALSE(SceneParams.DrawSuppressed) << beat;
    }
}

}  // namespace
