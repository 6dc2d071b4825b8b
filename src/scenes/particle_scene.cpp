// The particle blob scene (beats 176-240 textured, 304-368 untextured): five particles
// wander in a plane; their metaball field swept along time is a bundle of tubes that the
// camera flies along, with a grain overlay weighted by the alpha the tube leaves in the
// frame buffer. Also creates what both particle scenes share: BlobVertexArray and
// PositionScratch.
#include "scenes/particle_scene.h"

#include <cmath>

#include "assets/assets.h"
#include "blob/blob_render.h"
#include "blob/particle_bolb.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
#include "scenes/shaded_arrays.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

Vec3* PositionScratch = nullptr;
int OrbitCount = 0;

namespace {

constexpr int ORBIT_PARTICLES = 5;
constexpr double DEGREES_PER_HALF_RADIAN = 28.64788975654116;

ParticleBolb* ParticleSceneBlob = nullptr;
ParticlePosition CameraPositions[ORBIT_PARTICLES];

float frac(float x) { return x - std::floor(x); }

// The reduced-flash look of the striped tubes: where the camera sweeps fast, the broad
// dark stripes cross large parts of the screen many times a second. A veil of a dark
// colour over the frame takes the contrast between the stripes below a flash's 0.1 of
// luminance, stripes and grain still showing. Blending stays on, as the caller expects.
constexpr float STRIPE_VEIL_COLOR[3] = {0.2f, 0.18f, 0.14f};
constexpr float STRIPE_VEIL_OPACITY = 0.6f;

void softenStripes() {
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(STRIPE_VEIL_COLOR[0], STRIPE_VEIL_COLOR[1], STRIPE_VEIL_COLOR[2], STRIPE_VEIL_OPACITY);
    DrawViewQuad(false);
    glEnable(GL_TEXTURE_2D);
}
float signedUnit(float r) { return 2.0f * r - 1.0f; }

}  // namespace

void orbitPositions(void*, float t, ParticlePosition* out) {
    const float* R = RandomTable;
    const float tt = 4.8f * t;
    for (int i = 0; i < OrbitCount; ++i) {
        const int p = 1321 + 27 * i;
        float x = signedUnit(R[p]);
        float y = signedUnit(R[p + 1]);
        for (int m = 0; m < 4; ++m) {
            const int q = p + 3 + 6 * m;
            x += std::sin(tt * signedUnit(R[q]) + signedUnit(R[q + 1]));
            y += std::sin(tt * signedUnit(R[q + 2]) + signedUnit(R[q + 3]));
        }
        out[i].x = 5.8f * x;
        out[i].y = 5.8f * y;
        out[i].z = 0.0f;
    }
}

float particleSceneClock(float beat) {
    const float d = beat - SceneParams.ParticleSceneStart;
    if (SceneParams.ParticleSceneTextured) return d * 0.25f;
    return (d - SceneParams.ParticleSceneSpeedupBeat) * 0.3f + d * 0.25f;
}

void fillParticleSceneRing(float beat) {
    // composeTube advances only when it has an array to fill.
    if (!ParticleSceneBlob || !ParticleSceneBlob->slabRing || !BlobVertexArray) return;
    ParticleSceneBlob->slabRing->advanceTo(particleSceneClock(beat), nullptr);
}

void restartParticleScene() {
    if (ParticleSceneBlob) ParticleSceneBlob->restart();
}

void skipParticleScene(float beat) {
    // As composeTube: the ring moves only when there is an array to fill.
    if (!ParticleSceneBlob || !BlobVertexArray) return;
    ParticleSceneBlob->skipTo(particleSceneClock(beat));
}

int particleSceneTexture(float s) {
    int i = static_cast<int>(std::floor(s / 2.0f)) % CSIKOS_TEXTURE_COUNT;
    return i < 0 ? i + CSIKOS_TEXTURE_COUNT : i;
}

float particleSceneGrainLevel(float s) {
    if (SceneParams.ParticleSceneTextured) return 1.0f;
    const float u = frac(s / 2.0f);
    const float k = u < 0.35f ? static_cast<float>(u * 2.857142857142857) : 1.0f;
    return ((1.0f - k) + 1.0f) * 0.5f;
}

void createParticleScene() {
    OrbitCount = ORBIT_PARTICLES;
    PositionScratch = static_cast<Vec3*>(AllocAligned(16, 512));
    createBlobVertexArray();
    ParticleSceneBlob = new ParticleBolb(ORBIT_PARTICLES, nullptr, orbitPositions);
}

void drawParticleScene(float beat) {
    const bool textured = SceneParams.ParticleSceneTextured;
    const float s = particleSceneClock(beat);

    // The half turn stays after the pop below: it puts the grain quad (z = +1) in front.
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glPushMatrix();
    glScalef(0.12f, 0.12f, 0.12f);

    // The camera looks a little ahead along particle 0's path.
    orbitPositions(nullptr, s - 0.98f, CameraPositions);
    const ParticlePosition P = CameraPositions[0];
    orbitPositions(nullptr, s - 0.975f, CameraPositions);
    const ParticlePosition Q = CameraPositions[0];
    float ex, ey;
    if (textured) {
        const float pitch = static_cast<float>(
            -DEGREES_PER_HALF_RADIAN * std::atan(2.0 * static_cast<double>(Q.y - P.y)) - P.y);
        const float yaw = static_cast<float>(
            -DEGREES_PER_HALF_RADIAN * std::atan(2.0 * static_cast<double>(Q.x - P.x)) - P.x);
        glRotatef(pitch, 1.0f, 0.0f, 0.0f);
        glRotatef(yaw, 0.0f, 1.0f, 0.0f);
        glRotatef(25.0f * s, 0.0f, 0.0f, 1.0f);
        ex = P.x;
        ey = P.y;
    } else {
        glRotatef(35.0f * s, 0.0f, 0.0f, 1.0f);
        glRotatef(-25.0f, 1.0f, -1.0f, 0.0f);
        ex = 20.0f;
        ey = 20.0f;
    }
    glTranslatef(-ex, -ey, -2.0f * SceneParams.CameraDistanceScale);

    const int n = ParticleSceneBlob ? composeTube(ParticleSceneBlob, s) : 0;

    pointShadedArrays(BlobVertexArray);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, CsikosTextures[particleSceneTexture(s)]);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glMatrixMode(GL_TEXTURE);
        glScalef(0.15f, 0.15f, 0.15f);
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (!SceneParams.DrawSuppressed && n > 0) glDrawArrays(GL_TRIANGLES, 0, 3 * n);
    glLoadIdentity();  // the texture matrix when textured
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // Grain over the picture in proportion to the alpha the tube wrote: old (faint) parts
    // of the tube get less of it, the cleared background all of it.
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
    glBindTexture(GL_TEXTURE_2D, GrainTexture);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    const float g = particleSceneGrainLevel(s);
    glColor3f(g, g, g);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    const int j = static_cast<int>(frac(s) * 60000.0f);
    glTranslatef(signedUnit(RandomTable[j]) * 0.1f, signedUnit(RandomTable[j + 1]) * 0.1f, 0.0f);
    DrawViewQuad(false);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (textured && SceneParams.ReduceFlashes) softenStripes();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void destroyParticleScene() {
    destroyParticleBolb(ParticleSceneBlob);
    ParticleSceneBlob = nullptr;
    destroyBlobVertexArray();
    FreeAligned(PositionScratch);
    PositionScratch = nullptr;
}
