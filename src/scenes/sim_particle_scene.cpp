// The simulated particle blob scene (beats 272-304): nine particles under the
// energy-keeping simulation, swept along time into a tube, lit per vertex by three light
// points with an environment cube map added, while the camera rolls and the tube turns.
#include <cmath>

#include <emmintrin.h>

#include "assets/assets.h"
#include "blob/blob_render.h"
#include "blob/particle_bolb.h"
#include "blob/particle_sim.h"
#include "platform/gl.h"
#include "scenes/particle_scene.h"
#include "scenes/scenes.h"
#include "scenes/shaded_arrays.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

constexpr int SIM_PARTICLES = 9;
constexpr int SIM_HISTORY_LENGTH = 788;  // ceil(787.4999823980033)

// Owns both objects. The blob holds the simulation as its position source, so the simulation is
// created first and destroyed last.
struct SimParticleScene {
    ParticleBolb* blob;  // its grid width and slabsShown place the camera
    ParticleSim* sim;    // the blob's position source
};

SimParticleScene* Scene = nullptr;

// Stretches 0 .. 1 to -1 .. 1: 0.75 becomes 0.5.
float signedUnit(float r) { return 2.0f * r - 1.0f; }

}  // namespace

// Tube time advances by 2.2 / 3, about 0.733, per beat, so 30 beats into the scene it reads about
// 22. Skipping, ring filling and drawing all convert through here; a different factor in one of
// them would put the tube at another time.
float simSceneTubeClock(float d) { return d * 2.2f * 0.3333333432674408f; }

// The callback through which the blob reads the simulation: `source` is the ParticleSim given to
// the blob's constructor. Only x and y are written, so the other fields of `out` keep what the
// caller put there.
void simulatedPositions(void* source, float t, ParticlePosition* out) {
    ParticleSim* sim = static_cast<ParticleSim*>(source);
    if (!sim->history || !PositionScratch) return;  // allocation failed: positions stay
    if (sim->count * static_cast<int>(sizeof(Vec3)) > 512) return;  // scratch is 512 bytes
    // The path speed scales time, not distance: it changes how fast the history is read, while the
    // paths keep their shape.
    sim->history->positionsAt(SceneParams.ParticleScene2PathSpeed * t, PositionScratch);
    for (int i = 0; i < sim->count; ++i) {
        out[i].x = 6.5f * PositionScratch[i].x;
        out[i].y = 6.5f * PositionScratch[i].y;
    }
}

// Places three light points for a model turned by h degrees about z, with m as their depth. The
// first sits at angle -h on a circle of radius 61.6, which cancels the model's turn. The second is
// the first turned by 60 degrees about z, the third is the first turned by 72 degrees about y, so
// its depth differs from m. For h = 0 they are (61.6, 0, m), about (30.8, -53.3, m) and about
// (19.0 + 0.951 m, 0, 0.309 m - 58.6).
SimSceneLights simSceneLights(float h, float m) {
    const float a = static_cast<float>(h * 0.017453292519943295);
    const float c = std::cos(a), s = std::sin(a);
    const float f = 61.6f;
    const float alpha = 1.0471975803375244f, beta = 1.2566370964050293f;
    const float ca = std::cos(alpha), sa = std::sin(alpha);
    const float cb = std::cos(beta), sb = std::sin(beta);
    SimSceneLights lights;
    const Vec3 e1{f * c, -f * s, m};
    lights.e[0] = e1;
    lights.e[1] = Vec3{e1.x * ca + e1.y * sa, e1.y * ca - e1.x * sa, m};
    lights.e[2] = Vec3{e1.x * cb + m * sb, e1.y, m * cb - e1.x * sb};
    return lights;
}

namespace {

// Four vertices at once; every lane performs the scalar operations in the same order, so
// the results are bit-identical to lighting the vertices one by one.
void lightFourVertices(ShadedVertex* v, const SimSceneLights& lights) {
    const __m128 px = _mm_setr_ps(v[0].position[0], v[1].position[0], v[2].position[0], v[3].position[0]);
    const __m128 py = _mm_setr_ps(v[0].position[1], v[1].position[1], v[2].position[1], v[3].position[1]);
    const __m128 pz = _mm_setr_ps(v[0].position[2], v[1].position[2], v[2].position[2], v[3].position[2]);
    // The colour slots hold the normals on entry. All are loaded before the write-back at the end
    // overwrites them.
    const __m128 nx = _mm_setr_ps(v[0].colour[0], v[1].colour[0], v[2].colour[0], v[3].colour[0]);
    const __m128 ny = _mm_setr_ps(v[0].colour[1], v[1].colour[1], v[2].colour[1], v[3].colour[1]);
    const __m128 nz = _mm_setr_ps(v[0].colour[2], v[1].colour[2], v[2].colour[2], v[3].colour[2]);
    // _mm_store_ps needs 16-byte aligned targets.
    alignas(16) float colour[3][4];
    alignas(16) float reflected[3][4];
    for (int k = 0; k < 3; ++k) {
        __m128 dx = _mm_sub_ps(_mm_set1_ps(lights.e[k].x), px);
        __m128 dy = _mm_sub_ps(_mm_set1_ps(lights.e[k].y), py);
        __m128 dz = _mm_sub_ps(_mm_set1_ps(lights.e[k].z), pz);
        const __m128 len = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        dx = _mm_div_ps(dx, len);
        dy = _mm_div_ps(dy, len);
        dz = _mm_div_ps(dz, len);
        const __m128 dot =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, dx), _mm_mul_ps(ny, dy)), _mm_mul_ps(nz, dz));
        // Squaring drops the sign, so a surface facing away from a light is lit like one facing
        // it: -0.5 and 0.5 both give 0.25. Each light feeds one colour channel.
        _mm_store_ps(colour[k], _mm_mul_ps(dot, dot));
        // Only the first light supplies the cube-map coordinate, 2 (n.d) n - d. With n = (0, 0, 1)
        // and d = (0.6, 0, 0.8) the dot product is 0.8, red is 0.64 and the coordinate is (-0.6,
        // 0, 0.8).
        if (k == 0) {
            const __m128 twice = _mm_mul_ps(_mm_set1_ps(2.0f), dot);
            _mm_store_ps(reflected[0], _mm_sub_ps(_mm_mul_ps(twice, nx), dx));
            _mm_store_ps(reflected[1], _mm_sub_ps(_mm_mul_ps(twice, ny), dy));
            _mm_store_ps(reflected[2], _mm_sub_ps(_mm_mul_ps(twice, nz), dz));
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        v[lane].colour[0] = colour[0][lane];
        v[lane].colour[1] = colour[1][lane];
        v[lane].colour[2] = colour[2][lane];
        v[lane].colour[3] = 1.0f;
        v[lane].texCoord[0] = reflected[0][lane];
        v[lane].texCoord[1] = reflected[1][lane];
        v[lane].texCoord[2] = reflected[2][lane];
    }
}

}  // namespace

// Works in place and uses up the normals: a second call on the same vertices would take the lit
// colours for normals, so the tube must be composed afresh before each call.
void lightSimVertices(ShadedVertex* vertices, int count, const SimSceneLights& lights) {
    // 63 vertices give 60 for the four-lane path and 3 for the scalar loop, which must keep the
    // same order of operations or the last vertices would differ in their low bits.
    const int vectorEnd = count - count % 4;
    for (int i = 0; i < vectorEnd; i += 4) lightFourVertices(vertices + i, lights);
    for (ShadedVertex* v = vertices + vectorEnd; v < vertices + count; ++v) {
        const float px = v->position[0], py = v->position[1], pz = v->position[2];
        const float nx = v->colour[0], ny = v->colour[1], nz = v->colour[2];
        float dot[3];
        float d1[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            float dx = lights.e[k].x - px, dy = lights.e[k].y - py, dz = lights.e[k].z - pz;
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            dx = dx / len;
            dy = dy / len;
            dz = dz / len;
            dot[k] = nx * dx + ny * dy + nz * dz;
            // The first light's direction is kept because the reflection is formed after the loop,
            // when dx, dy and dz are gone.
            if (k == 0) {
                d1[0] = dx;
                d1[1] = dy;
                d1[2] = dz;
            }
        }
        v->colour[0] = dot[0] * dot[0];
        v->colour[1] = dot[1] * dot[1];
        v->colour[2] = dot[2] * dot[2];
        v->colour[3] = 1.0f;
        const float twice = 2.0f * dot[0];
        v->texCoord[0] = twice * nx - d1[0];
        v->texCoord[1] = twice * ny - d1[1];
        v->texCoord[2] = twice * nz - d1[2];
    }
}

namespace {

// The simulation's starting state, from the random table.
void simStartState(Vec3* positions, Vec3* velocities) {
    const float* R = RandomTable;
    for (int i = 0; i < SIM_PARTICLES; ++i) {
        // Nine particles read entries 1122 .. 1139 for positions and 1140 .. 1157 for velocities.
        // A tenth would take its position from the first one's velocity entries. With z at 0 in
        // both, the particles start in one plane.
        positions[i] = Vec3{signedUnit(R[1122 + 2 * i]) * 1.9f, signedUnit(R[1123 + 2 * i]) * 1.9f, 0.0f};
        velocities[i] = Vec3{signedUnit(R[1140 + 2 * i]) * 3.1f, signedUnit(R[1141 + 2 * i]) * 3.1f, 0.0f};
    }
}

}  // namespace

// Needs the RandomTable filled, since the starting state is read from it here.
void createSimParticleScene() {
    Vec3 startPositions[SIM_PARTICLES];
    Vec3 startVelocities[SIM_PARTICLES];
    simStartState(startPositions, startVelocities);
    Scene = new SimParticleScene{};
    Scene->sim = createParticleSim(SIM_PARTICLES, SIM_HISTORY_LENGTH, startPositions,
                                   startVelocities, 4.8f, 1.8f, 1.35f);
    Scene->blob = new ParticleBolb(SIM_PARTICLES, Scene->sim, simulatedPositions);
}

// Reads the same table entries as creation did, so the simulation starts again from the identical
// state.
void restartSimParticleScene() {
    if (!Scene) return;
    Vec3 startPositions[SIM_PARTICLES];
    Vec3 startVelocities[SIM_PARTICLES];
    simStartState(startPositions, startVelocities);
    // The simulation first: the blob's restart asks it for the positions from time 0.
    restartParticleSim(Scene->sim, startPositions, startVelocities);
    Scene->blob->restart();
}

void skipSimParticleScene(float beat) {
    if (!Scene || !BlobVertexArray) return;  // as composeTube
    Scene->blob->skipTo(simSceneTubeClock(beat - SceneParams.ParticleScene2Start));
}

// Advances the slab ring alone to the time a draw at `beat` would use; no vertices are composed or
// lit here.
void fillSimParticleSceneRing(float beat) {
    if (!Scene || !Scene->blob->slabRing || !BlobVertexArray) return;  // as composeTube
    Scene->blob->slabRing->advanceTo(simSceneTubeClock(beat - SceneParams.ParticleScene2Start), nullptr);
}

// Needs createSimParticleScene to have run. The model-view calls multiply onto the matrix already
// current, and the last one issued acts first on the vertices.
void drawSimParticleScene(float beat) {
    const float d = beat - SceneParams.ParticleScene2Start;
    const float distance = SceneParams.CameraDistanceScale;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glScalef(1.75f, 1.75f, 1.0f);
    glMatrixMode(GL_MODELVIEW);

    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glScalef(0.12f, 0.12f, 0.12f);
    // Rolls up to 22 degrees either way, one full swing in about 21 beats (2 pi / 0.3).
    glRotatef(22.0f * std::sin(0.3f * d), 0.0f, 0.0f, 1.0f);
    glRotatef(-115.0f, 0.0f, 1.0f, 0.0f);
    // The halving is an integer division: 100 or 101 slabs at a distance scale of 1 both give -(50
    // + 40) = -90.
    const float m = -distance * static_cast<float>(Scene->blob->slabsShown / 2 + 40);
    glTranslatef(1.1f * static_cast<float>(Scene->blob->cellsX), 0.0f, m);
    // The same angle goes to the matrix and to simSceneLights, which must agree for the first
    // light to hold its place while the tube turns.
    const float h = -23.0f * d;
    glRotatef(h, 0.0f, 0.0f, 1.0f);

    // ParticleSceneEnabled is clear here: the array holds positions with the normals in
    // the colour slots, and the lighting below replaces them.
    const int n = composeTube(Scene->blob, simSceneTubeClock(d));
    // n counts triangles, hence 3 * n vertices. The lights' depth is a fixed multiple of the
    // distance scale and does not follow slabsShown as m does.
    lightSimVertices(BlobVertexArray, 3 * n, simSceneLights(h, -90.0f * distance));

    pointShadedArrays(BlobVertexArray);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, KavicsCubeMap);
    // Adds the cube map's colour to the lit vertex colour instead of multiplying the two.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    // A suppressed draw has already composed the tube by this point, so the scene's state moves on
    // without anything being shown.
    if (!SceneParams.DrawSuppressed && n > 0) glDrawArrays(GL_TRIANGLES, 0, 3 * n);

    // Only the projection is restored; the model-view matrix keeps this scene's transforms.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Clearing the pointer makes a second call, a restart or a skip return at once.
void destroySimParticleScene() {
    if (!Scene) return;
    destroyParticleBolb(Scene->blob);
    destroyParticleSim(Scene->sim);
    delete Scene;
    Scene = nullptr;
}
