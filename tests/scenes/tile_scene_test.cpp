// The tile scene's layout: which tiles show at which beat, where the block of lines sits,
// and where the tiles of a 1024 x 512 picture land.
#include <gtest/gtest.h>

#include "scenes/tile_scene.h"
#include "shell/scene_params.h"

namespace {

constexpr float EPS = 1e-5f;

class TileLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        picture = TileScene{0.5f, 1024, 512, 0};
        computeTileRegions(picture);
    }
    // Half a line of the block in model units.
    float halfLine() const { return 0.3125f * picture.aspect; }
    // Lays out the tiles at a beat of the show, with the scene's start from the Timeline.
    int layoutAtBeat(float beat) {
        Timeline(beat);
        EXPECT_TRUE(SceneParams.TileSceneEnabled) << "beat " << beat;
        return layoutTiles(beat - SceneParams.TileSceneStart, picture.aspect, quads);
    }
    TileScene picture{};
    TileQuad quads[TILE_COUNT];
};

TEST_F(TileLayoutTest, RevealsATileEveryTwoBeatsAndRaisesTheBlockEveryFour) {
    struct Case {
        float beat;
        int visible;       // tiles shown
        int halfLinesLow;  // how far the block sits below its final place
    };
    const Case cases[] = {
        {128.0f, 1, 3},   // tile 0 alone, one and a half lines low
        {129.99f, 1, 3},  //
        {130.0f, 2, 3},   // the first line
        {131.99f, 2, 3},  //
        {132.0f, 3, 2},   // the third tile, and the block jumps up half a line
        {136.0f, 5, 1},   //
        {139.99f, 6, 1},  //
        {140.0f, 7, 0},   // the block rests from here on
        {142.0f, 8, 0},   // all eight
        {143.99f, 8, 0},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beat);
        ASSERT_EQ(layoutAtBeat(c.beat), c.visible);
        const float finalTop = -0.6425f;
        EXPECT_NEAR(quads[0].top, finalTop + c.halfLinesLow * halfLine(), EPS);
        // Every visible tile sits on its own line of the same block.
        for (int k = 0; k < c.visible; ++k)
            EXPECT_NEAR(quads[k].top - quads[0].top, (k / 2) * 2 * halfLine(), EPS) << k;
    }
}

TEST_F(TileLayoutTest, FinalRectanglesOfAWidePictureOnAFourByThreeScreen) {
    ASSERT_EQ(layoutTiles(14.0f, picture.aspect, quads), TILE_COUNT);
    EXPECT_FLOAT_EQ(tileViewScale(4.0f / 3.0f), 0.75f);

    // The expected values are given to four decimals.
    const float rounded = 5e-5f;
    EXPECT_NEAR(quads[0].left, -0.8871f, rounded);
    EXPECT_NEAR(quads[0].right, -0.35f, EPS);
    EXPECT_NEAR(quads[1].left, -0.3f, EPS);
    EXPECT_NEAR(quads[1].right, 0.8475f, rounded);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(quads[k].top, -0.6425f, EPS) << k;
        EXPECT_NEAR(quads[k].bottom, -0.33f, EPS) << k;
    }
    for (int line = 0; line < 4; ++line) {
        const TileQuad& left = quads[2 * line];
        const TileQuad& right = quads[2 * line + 1];
        EXPECT_NEAR(right.left - left.right, 0.05f, EPS) << "gap in line " << line;
        EXPECT_NEAR(left.bottom, right.bottom, EPS) << "line " << line;
        if (line < 3) {  // the lines touch without gaps
            EXPECT_NEAR(quads[2 * line + 2].top, left.bottom, EPS) << "line " << line;
        }
    }
    // On screen (x scaled by s = 0.75) every tile fits the 4:3 view, -1 .. 1 across.
    for (const TileQuad& q : quads) {
        EXPECT_GT(q.left * 0.75f, -1.0f);
        EXPECT_LT(q.right * 0.75f, 1.0f);
    }
}

TEST_F(TileLayoutTest, NothingBeforeTheSceneStarts) {
    EXPECT_EQ(layoutTiles(-0.01f, picture.aspect, quads), 0);
}

TEST_F(TileLayoutTest, TextureCoordinatesCountRowsFromTheBottom) {
    const TileTexCoords first = tileTexCoords(picture, 0);
    EXPECT_FLOAT_EQ(first.s0, 20.0f / 1024.0f);
    EXPECT_FLOAT_EQ(first.s1, 240.0f / 1024.0f);
    EXPECT_FLOAT_EQ(first.t0, 1.0f);   // the picture's top row
    EXPECT_FLOAT_EQ(first.t1, 0.75f);  // 128 rows down
    const TileTexCoords last = tileTexCoords(picture, 7);
    EXPECT_FLOAT_EQ(last.s1, 420.0f / 1024.0f);
    EXPECT_FLOAT_EQ(last.t1, 0.0f);
}

TEST(TileViewScale, ShorterSideSpansTheView) {
    EXPECT_FLOAT_EQ(tileViewScale(16.0f / 9.0f), 9.0f / 16.0f);
    EXPECT_FLOAT_EQ(tileViewScale(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(tileViewScale(0.75f), 1.0f);  // portrait: the width spans -1 .. 1 already
}

}  // namespace
