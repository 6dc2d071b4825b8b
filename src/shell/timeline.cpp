/*
 * Sets the shared SceneParams from the beat through a ladder of thresholds. From beat 128 on the
 * blocks accumulate: each one whose threshold has passed runs again on every call, and later
 * blocks override earlier ones, so their order matters. A field that no running block writes keeps
 * the value it had before the call.
 */
#include <cmath>

#include "shell/scene_params.h"

SceneParamsRecord SceneParams;

namespace {
void setClearColor(float r, float g, float b, float a) {
    SceneParams.ClearColor[0] = r;
    SceneParams.ClearColor[1] = g;
    SceneParams.ClearColor[2] = b;
    SceneParams.ClearColor[3] = a;
}
}  // namespace

// The steps run in order; a later step overwrites what an earlier one wrote.
void Timeline(float beat) {
    SceneParamsRecord& p = SceneParams;
    const float x = beat;
    p.DrawSuppressed = false;

    if (x < 128.0f) {
        setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        p.OpeningSceneEnabled = true;
        p.SpriteBrightness = 0.3f;
        if (x > 64.0f) {
            p.FlyersStart = 64.0f;
            p.FlyersEnabled = true;
        }
        // 0.020833334 is 1/48, so the stars brighten evenly from 0 to 0.2 over 48 beats; beat 24
        // gives 0.1.
        p.StarfieldBrightness = x < 48.0f ? x * 0.020833334f * 0.2f : 0.2f;
        if (x > 56.0f && x <= 64.0f) {
            // u goes from 0 to 1 over eight beats and is squared for a slow start: at beat 60 it
            // is 0.5, giving stars 0.4 and sprites 0.45.
            float u = (x - 56.0f) * 0.125f;
            float brightness = 0.8f * u * u + 0.2f;
            p.StarfieldBrightness = brightness > 1.0f ? 1.0f : brightness;
            p.SpriteBrightness = 0.6f * u * u + 0.3f;
        }
        // Beat 64 itself runs both this block and the ramp above. The sprites start here at 8 *
        // 0.0625 + 0.4 = 0.9, where the ramp ends, so they don't jump.
        if (x >= 64.0f) {
            p.StarfieldBrightness = 1.0f;
            p.SpriteBrightness = x < 72.0f ? (72.0f - x) * 0.0625f + 0.4f : 0.4f;
        }
    }
    if (x >= 128.0f) {
        p.OpeningSceneEnabled = false;
        p.TileSceneEnabled = true;
        p.TileSceneStart = 128.0f;
    }
    if (x >= 144.0f) {
        p.TileSceneEnabled = false;
        p.UfoSceneEnabled = true;
        p.OpeningSceneEnabled = true;
        p.FlyersEnabled = false;
        p.StarfieldEnabled = true;
        p.StarfieldBrightness = 0.3f;
        p.SpriteBrightness = 0.4f;
        p.UfoHullShown = false;
        p.UfoSceneStart = 144.0f;
    }
    if (x >= 176.0f) {
        setClearColor(0.2f, 0.6f, 0.4f, 1.0f);
        p.SpritesEnabled = false;
        p.UfoSceneEnabled = false;
        p.OpeningSceneEnabled = false;
        p.ParticleSceneEnabled = true;
        // The start lies 16 beats before the block's threshold, so time measured from it is
        // already 16 when the scene is enabled.
        p.ParticleSceneStart = 160.0f;
        p.CameraDistanceScale = 1.4f;
        p.ParticleSceneTextured = true;
    }
    if (x >= 240.0f) {
        p.ParticleScene2Enabled = false;
        p.SimaSceneEnabled = true;
        p.OpeningReplayOffset = 64.0f;
        setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        p.ParticleSceneEnabled = false;
        p.OpeningSceneEnabled = true;
        p.StarfieldEnabled = false;
        p.FlyersEnabled = false;
        p.SpritesEnabled = true;
        p.SimaSceneStart = 240.0f;
        // s is the position within a group of four beats. The sprites fade from 0.55 to 0.25 over
        // the first two and hold there: beat 241 gives s 0.25, pulse 0.5 and brightness 0.4.
        float quarter = x * 0.25f;
        float s = quarter - std::floor(quarter);
        float pulse = s < 0.5f ? 2.0f * s : 1.0f;
        p.SpriteBrightness = 0.55f - 0.3f * pulse;
    }
    if (x >= 272.0f) {
        p.CameraDistanceScale = 1.1f;
        p.ParticleSceneEnabled = false;
        p.ParticleScene2Enabled = true;
        // The 240 block has just enabled this scene and the opening scene in the same call, so
        // both must be switched off again here.
        p.SimaSceneEnabled = false;
        p.ParticleScene2PathSpeed = 1.0f;
        p.OpeningSceneEnabled = false;
        p.ParticleScene2Start = 264.0f;
        setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (x >= 304.0f) {
        p.ParticleSceneStart = 224.0f;
        p.ParticleSceneEnabled = true;
        p.OpeningSceneEnabled = false;
        p.ParticleScene2Enabled = false;
        p.SimaSceneEnabled = false;
        p.ParticleSceneTextured = false;
        // Only alpha changes; the black comes from the 272 block.
        p.ClearColor[3] = 1.0f;
        p.ParticleSceneSpeedupBeat = 80.0f;
        // The cosine repeats every four beats: 1.9 at beat 304, 1.6 at beat 306.
        p.CameraDistanceScale =
            static_cast<float>(1.75 + 0.15 * std::cos(static_cast<double>(x) * 1.5707963267948966));
    }
    if (x >= 368.0f) {
        p.ParticleSceneEnabled = false;
        p.FinaleEnabled = true;
    }
}
