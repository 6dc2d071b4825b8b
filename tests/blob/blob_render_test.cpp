/*
 * Checks how a slab of triangles becomes shaded vertices, from the plain position and normal copy
 * to the alpha and ambient that vary with beat and freshness. The shading reads its look, start
 * beat and distance scale from the global SceneParams, so the tests set the fields they depend on
 * before calling it. The fixture saves that record and puts it back, which keeps one test's
 * settings out of the next. Input slabs are flat float lists viewed as triangles.
 */
#include "blob/blob_render.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "shell/scene_params.h"

namespace {

// Restores the scene parameters that the shading reads.
class SlabShading : public ::testing::Test {
protected:
    void SetUp() override { saved = SceneParams; }
    void TearDown() override { SceneParams = saved; }
    SceneParamsRecord saved;
};

// One triangle: vertex v has position (v, 2v, 10 + v) and the given normal.
std::vector<float> slabOf(float nx, float ny, float nz) {
    std::vector<float> slab;
    for (int v = 0; v < 3; ++v) {
        float f = static_cast<float>(v);
        slab.insert(slab.end(), {f, 2.0f * f, 10.0f + f, nx, ny, nz});
    }
    return slab;
}

const BlobTriangle* asSlab(const std::vector<float>& floats) {
    // No copy is made, so the vector must outlive the pointer and must not reallocate; the view
    // relies on BlobTriangle being laid out as six consecutive floats per vertex.
    return reinterpret_cast<const BlobTriangle*>(floats.data());
}

TEST_F(SlabShading, CopyShiftsAndScalesZAndKeepsTheNormalInTheColour) {
    SceneParams.CameraDistanceScale = 1.5f;
    std::vector<float> slab = slabOf(0.6f, -0.8f, 0.0f);
    // The fourth vertex starts zeroed and acts as a guard against writes beyond the three
    // requested.
    std::vector<ShadedVertex> out(4);
    for (ShadedVertex& v : out) v.colour[3] = v.texCoord[0] = -7.0f;
    EXPECT_EQ(copySlab(asSlab(slab), 3, out.data(), 2.5f), 120);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(out[v].position[0], static_cast<float>(v));
        EXPECT_EQ(out[v].position[1], 2.0f * v);
        // The shift comes before the scale: vertex 0 gives (10 + 2.5) * 1.5 = 18.75, while scaling
        // first would give 17.5.
        EXPECT_EQ(out[v].position[2], (10.0f + v + 2.5f) * 1.5f);
        EXPECT_EQ(out[v].colour[0], 0.6f);
        EXPECT_EQ(out[v].colour[1], -0.8f);
        EXPECT_EQ(out[v].colour[3], -7.0f);  // alpha and texture coordinate are not written
        EXPECT_EQ(out[v].texCoord[0], -7.0f);
    }
    EXPECT_EQ(out[3].position[2], 0.0f);  // nothing past the slab
}

TEST_F(SlabShading, NewestSlabOfTheUntexturedLookIsOpaqueWithoutAmbient) {
    SceneParams.ParticleSceneTextured = false;
    SceneParams.CameraDistanceScale = 1.0f;
    std::vector<float> slab = slabOf(0.6f, -0.8f, -0.5f);
    struct Case {
        int band;
        // The even band works out to 0.72, 0.3 and 0.65.
        float expected[3];  // per channel, from cx = 0.6, cy = 0, cz = 0.5
    } const cases[] = {
        {3, {0.6f, 0.0f, 0.5f}},                                      // odd: ambient 0
        {4, {0.3f + 0.7f * 0.6f, 0.3f, 0.3f + 0.7f * 0.5f}},          // even: lit ring
    };
    for (const Case& c : cases) {
        std::vector<ShadedVertex> out(3);
        EXPECT_EQ(shadeSlabAt(12.3f, asSlab(slab), out.data(), 100, c.band, 3, 0.0f), 120);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_FLOAT_EQ(out[1].colour[ch], c.expected[ch]) << "band " << c.band;
        EXPECT_EQ(out[1].colour[3], 1.0f);
    }
    // Freshness 1 acts as the fraction 0.01: alpha is its cube, and ambient is 0.3 * (1 - 0.01)^2,
    // about 0.294.
    SlabShade oldest = slabShade(12.3f, 1);
    EXPECT_FLOAT_EQ(oldest.alpha, 1e-6f);
    EXPECT_FLOAT_EQ(oldest.ambient, 0.3f * 0.99f * 0.99f);
}

TEST_F(SlabShading, TexturedAlphaOutsideThePulseIsTheClampedFade) {
    SceneParams.ParticleSceneTextured = true;
    SceneParams.ParticleSceneStart = 160.0f;
    // Beat 201: ph = frac(100.5) = 0.5 >= 0.3, so k = 1 and alpha = clamp(p, 0.05, 0.95).
    const float beats = 201.0f;
    // At this beat the exponent is about 0.79, so freshness 1 fades to roughly 0.026 and is raised
    // to 0.05.
    const double exponent = 1.25 + 0.5 * std::sin(201.0 * 0.5882352941176471);
    struct Case {
        int freshness;
        float expectedAlpha;
    } const cases[] = {
        {100, 0.95f},
        {60, static_cast<float>(std::pow(0.6, exponent))},
        {30, static_cast<float>(std::pow(0.3, exponent))},
        {1, 0.05f},
    };
    for (const Case& c : cases) {
        SlabShade shade = slabShade(beats, c.freshness);
        EXPECT_NEAR(shade.alpha, c.expectedAlpha, 1e-6f) << c.freshness;
        EXPECT_FLOAT_EQ(shade.ambient, (201.0f - 160.0f) / 128.0f);
    }
    // Inside the pulse (ph = 0.15): k = 0.5 + 0.5 * 0.5^2, the fade is pulled up.
    SlabShade pulsed = slabShade(200.3f, 1);
    const float k = 0.625f;
    // The fade, about 0.032, is blended unclamped, giving about 0.395; raising it to 0.05 first
    // would give 0.406, outside the tolerance.
    EXPECT_NEAR(pulsed.alpha, (1.0f - k) + k * std::pow(0.01f, 1.25f + 0.5f * std::sin(200.3f / 1.7f)),
                1e-4f);
}

TEST_F(SlabShading, TexturedVerticesCarryTheUnshiftedSurfaceCoordinate) {
    SceneParams.ParticleSceneTextured = true;
    SceneParams.ParticleSceneStart = 0.0f;
    SceneParams.CameraDistanceScale = 2.0f;
    std::vector<float> slab = slabOf(0.0f, 1.0f, 0.0f);
    std::vector<ShadedVertex> out(3);
    shadeSlabAt(32.0f, asSlab(slab), out.data(), 50, 4, 3, 5.0f);
    const float ambient = 32.0f / 128.0f;
    EXPECT_EQ(out[2].position[2], (12.0f + 5.0f) * 2.0f);
    EXPECT_EQ(out[2].texCoord[0], 2.0f);
    EXPECT_EQ(out[2].texCoord[1], 4.0f);
    // Uses the source z of 12, giving 9.6, so neither the shift of 5 nor the scale of 2 moves the
    // texture over the surface.
    EXPECT_EQ(out[2].texCoord[2], 0.8f * 12.0f);
    EXPECT_FLOAT_EQ(out[2].colour[0], ambient);  // even band, but textured: no lit ring
    EXPECT_FLOAT_EQ(out[2].colour[1], 1.0f);
}

}  // namespace
