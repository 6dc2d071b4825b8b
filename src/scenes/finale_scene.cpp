// The finale, drawn alone from beat 368 to the end: noise pictures cycling fast and
// fading to black, a tinted grain flash over the first eight beats, and two lines of the
// closing text fading in and out. It owns nothing; the frame follows from the beat.
#include "scenes/finale_scene.h"

#include <cmath>

#include "assets/assets.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

constexpr double NOISE_FRAMES_PER_BEAT = 19.3;
constexpr double JITTER_STEPS_PER_BEAT = 512.5;
constexpr int JITTER_TABLE_SPAN = 14297;  // RandomTable entries the jitter index walks

// floor(x) mod n with the result in 0..n-1 (the finale never sees x < 0, but a
// negative remainder must not index before a table).
int wrappedFloor(double x, int n) {
    int i = static_cast<int>(std::floor(x)) % n;
    return i < 0 ? i + n : i;
}

// One textured quad at z = +1 in the current colour: corners in the order
// lower-left, lower-right, upper-right, upper-left of the quad as seen before the half turn.
void drawTextQuad(const float (&texCoords)[4][2], const float (&vertices)[4][2]) {
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
        glTexCoord2f(texCoords[k][0], texCoords[k][1]);
        glVertex3f(vertices[k][0], vertices[k][1], 1.0f);
    }
    glEnd();
}

// The top quarter of SzovegTexture (s 0..0.8), across the whole view width.
constexpr float FIRST_LINE_TEX[4][2] = {{0.8f, 0.75f}, {0.0f, 0.75f}, {0.0f, 1.0f}, {0.8f, 1.0f}};
constexpr float FIRST_LINE_VTX[4][2] = {{-1.0f, -0.2f}, {1.0f, -0.2f}, {1.0f, 0.2f}, {-1.0f, 0.2f}};
// s 0..0.45, t 0.15..0.35 of SzovegTexture.
constexpr float SECOND_LINE_TEX[4][2] = {{0.45f, 0.15f}, {0.0f, 0.15f}, {0.0f, 0.35f}, {0.45f, 0.35f}};
constexpr float SECOND_LINE_VTX[4][2] = {
    {-0.75f, -0.12f}, {0.75f, -0.12f}, {0.75f, 0.12f}, {-0.75f, 0.12f}};

}  // namespace

FinaleFrame computeFinaleFrame(float beat) {
    const float* R = RandomTable;
    const float T = beat - FINALE_START_BEAT;
    FinaleFrame f{};

    if (T <= 12.0f)
        f.noiseBrightness = 1.0f;
    else if (T <= 20.0f)
        f.noiseBrightness = 1.0f - (T - 12.0f) * 0.125f;
    else
        f.noiseBrightness = 0.0f;
    f.noiseIndex = wrappedFloor(static_cast<double>(T) * NOISE_FRAMES_PER_BEAT, NOISE_TEXTURE_COUNT);

    const int idx = wrappedFloor(static_cast<double>(T) * JITTER_STEPS_PER_BEAT, JITTER_TABLE_SPAN);

    f.grainShown = T < 8.0f;
    if (f.grainShown) {
        const float g = 1.0f - T * 0.125f;
        if (SceneParams.ReduceFlashes) {
            // The tint drifts from one random colour to the next once a beat instead of
            // jumping every frame: the grain fades as before without flashing.
            const float beats = std::floor(T);
            const float u = T - beats;
            const int a = 3 * static_cast<int>(beats < 0.0f ? 0.0f : beats);
            for (int c = 0; c < 3; ++c)
                f.grainColor[c] = g * ((R[a + c] * (1.0f - u) + R[a + 3 + c] * u) + 1.0f) * 0.5f;
        } else {
            for (int c = 0; c < 3; ++c) f.grainColor[c] = g * (R[idx + c] + 1.0f) * 0.5f;
        }
    }

    f.firstLineShown = T >= 6.0f && T <= 12.0f;
    if (f.firstLineShown) {
        float e = T < 8.0f ? (T - 6.0f) * 0.5f : 1.0f;
        if (T > 10.0f) e = 1.0f - (T - 10.0f) * 0.5f;
        f.firstLineBrightness = e;
        f.firstLineOffset[0] = (2.0f * R[idx + 5] + 1.0f) * 0.01f - 0.2f;
        f.firstLineOffset[1] = (2.0f * R[idx + 6] + 1.0f) * 0.01f;
    }

    f.secondLineShown = T > 22.0f;
    if (f.secondLineShown) {
        float b = T < 24.0f ? (T - 22.0f) * 0.5f : 1.0f;
        if (T > 26.0f) b = 1.0f - (T - 26.0f) * 0.5f;
        if (T > 28.0f) b = 0.0f;
        f.secondLineBrightness = b;
    }
    return f;
}

void createFinaleScene() {}

void drawFinaleScene(float beat) {
    const FinaleFrame f = computeFinaleFrame(beat);

    // Half a turn about the vertical axis: the quads at z = +1 now face the viewer.
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);

    // Noise picture, opaque (blending is off after the frame reset), darkened by MODULATE.
    glColor3f(f.noiseBrightness, f.noiseBrightness, f.noiseBrightness);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, NoiseTextures[f.noiseIndex]);
    DrawViewQuad(true);

    if (f.grainShown) {
        glBindTexture(GL_TEXTURE_2D, GrainTexture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glColor3f(f.grainColor[0], f.grainColor[1], f.grainColor[2]);
        DrawViewQuad(true);
        glDisable(GL_BLEND);
    }

    if (f.firstLineShown) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        glColor3f(f.firstLineBrightness, f.firstLineBrightness, f.firstLineBrightness);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, SzovegTexture);
        glPushMatrix();
        glTranslatef(f.firstLineOffset[0], f.firstLineOffset[1], 0.0f);
        drawTextQuad(FIRST_LINE_TEX, FIRST_LINE_VTX);
        glPopMatrix();
        glDisable(GL_BLEND);
    }

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    if (f.secondLineShown) {
        // Blending stays off: the line is drawn opaque, darkened by its brightness.
        glEnable(GL_TEXTURE_2D);
        glColor3f(f.secondLineBrightness, f.secondLineBrightness, f.secondLineBrightness);
        glBindTexture(GL_TEXTURE_2D, SzovegTexture);
        drawTextQuad(SECOND_LINE_TEX, SECOND_LINE_VTX);
    }
}

void destroyFinaleScene() {}
