// The Sima blob scene (beats 240-272, over the opening scene): five metaball sources
// drift on sums of sines; every frame the surface is rebuilt as two nested shells (the
// outer one at level 0.4, the inner one breathing with the music) and drawn additively
// with a reflection-mapped cube map and no depth test, so the shells glow through each other.
#include "scenes/sima_scene.h"

#include <cmath>

#include "assets/assets.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
#include "scenes/shaded_arrays.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

// A null blob marks the scene as not built; drawSimaScene tests for it.
SimaScene Sima{};

constexpr int WOBBLE_TABLE_START = 1321;  // RandomTable entries 1321 .. 1456
// One source uses 3 offsets, then 4 terms of 3 axes with a rate and a phase each: 3 + 4 * 6 = 27.
constexpr int WOBBLE_TABLE_STRIDE = 27;
constexpr int WOBBLE_TERMS = 4;

float unitSigned(float r) { return 2.0f * r - 1.0f; }

}  // namespace

bool createSimaSceneObjects(SimaScene* scene) {
    *scene = SimaScene{};
    scene->vertexArray = static_cast<ShadedVertex*>(
        AllocAligned(64, static_cast<size_t>(SIMA_VERTEX_CAPACITY) * sizeof(ShadedVertex)));
    if (!scene->vertexArray) return false;
    scene->vertexCapacity = SIMA_VERTEX_CAPACITY;
    scene->blob = new SimaBolb(SIMA_CELLS, SIMA_RADIUS, SIMA_RADIUS_SQUARED);
    // The constructor cannot return a failure, so its blocks are checked here, and everything
    // built so far is released again.
    if (!scene->blob->triangles || !scene->blob->sources) {
        destroySimaSceneObjects(scene);
        return false;
    }
    return true;
}

// Also takes a half-built scene, whose blob may be null. The reset at the end clears both
// pointers.
void destroySimaSceneObjects(SimaScene* scene) {
    if (scene->blob) {
        scene->blob->destroy();
        delete scene->blob;
    }
    FreeAligned(scene->vertexArray);
    *scene = SimaScene{};
}

// s = 2 gives 0.76 and s = 6 gives 0.50. The level stays above the outer shell's 0.4, which keeps
// this shell inside it.
float simaSecondIso(float s) {
    return static_cast<float>(std::sin(s * 0.25 * 3.141592653589793) * 0.13 + 0.63);
}

// pi / 6 radians per beat matches the 30 degrees per beat that drawSimaScene turns the model, so
// the two rates belong together.
Vec3 simaReflectionPoint(float s) {
    const RotationMatrix m = makeRotationMatrix(static_cast<float>(s * 0.5235987755982988), 0.0f, 0.0f);
    return Vec3{35.0f * m.m[6], 35.0f * m.m[7], 35.0f * m.m[8]};
}

// Works in two passes, because the mean to subtract is known only once all sources have been
// placed.
void simaWobble(float s, ParticlePosition* sources) {
    const float* R = RandomTable;
    const float speed = 1.1f * s;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < SIMA_SOURCE_COUNT; ++i) {
        const int p = WOBBLE_TABLE_START + WOBBLE_TABLE_STRIDE * i;
        float c[3];
        for (int axis = 0; axis < 3; ++axis) {
            float v = unitSigned(R[p + axis]);
            for (int m = 0; m < WOBBLE_TERMS; ++m) {
                // Terms are 6 entries apart and axes 2: source 1, term 2, axis y reads its rate at
                // 1348 + 3 + 12 + 2 = 1365 and its phase at 1366.
                const int q = p + 3 + 6 * m + 2 * axis;
                v += std::sin(speed * unitSigned(R[q]) + unitSigned(R[q + 1]));
            }
            // With table values in 0 .. 1, v stays within -5 .. 5 (one offset and four sines), so
            // a coordinate is at most 21 from zero before centring.
            c[axis] = 4.2f * v;
            sum[axis] += c[axis];
        }
        sources[i] = ParticlePosition{c[0], c[1], c[2], 0.0f};
    }
    // 0.2 is 1 / SIMA_SOURCE_COUNT and must change with it.
    const float meanX = sum[0] * 0.2f, meanY = sum[1] * 0.2f, meanZ = sum[2] * 0.2f;
    for (int i = 0; i < SIMA_SOURCE_COUNT; ++i) {
        sources[i].x -= meanX;
        sources[i].y -= meanY;
        sources[i].z = sources[i].z - meanZ + 20.0f;  // the middle of the 40 slices
    }
}

// `out` needs room for 3 * count vertices; the caller limits the count.
void shadeSimaSurface(const BlobTriangle* triangles, int count, Vec3 eye, ShadedVertex* out) {
    for (int t = 0; t < count; ++t) {
        for (const BlobVertex& v : triangles[t].vertex) {
            const Vec3& p = v.position;
            const Vec3& n = v.normal;
            Vec3 d = {eye.x - p.x, eye.y - p.y, eye.z - p.z};
            normalize(d);
            // For n = (0, 0, 1) and d = (0, 0.6, 0.8), k is 1.6 and the coordinate becomes (0,
            // -0.6, 0.8).
            const float k = 2.0f * (n.x * d.x + n.y * d.y + n.z * d.z);
            *out++ = ShadedVertex{{p.x, p.y, p.z},
                                  {1.0f, 1.0f, 1.0f, 1.0f},
                                  {k * n.x - d.x, k * n.y - d.y, k * n.z - d.z}};
        }
    }
}

int buildSimaFrame(SimaScene* scene, float s) {
    simaWobble(s, scene->wobbleSources);
    int n = scene->blob->buildTwoLayerSurface(scene->wobbleSources, SIMA_SOURCE_COUNT,
                                              simaSecondIso(s));
    // 80000 / 3 rounds down to 26666 triangles, or 79998 vertices, so no triangle is written in
    // part.
    const int room = scene->vertexCapacity / 3;
    if (n > room) n = room;
    shadeSimaSurface(scene->blob->triangles, n, simaReflectionPoint(s), scene->vertexArray);
    return n;
}

void createSimaScene() { createSimaSceneObjects(&Sima); }

void drawSimaScene(float beat) {
    if (!Sima.blob) return;  // construction failed; the program is quitting
    const float s = beat - SceneParams.SimaSceneStart;

    // Starts from the identity, so nothing an earlier scene left in this matrix matters.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 10.5f);
    glScalef(0.3f, 0.3f, 0.3f);
    glRotatef(-30.0f * s, 1.0f, 0.0f, 0.0f);
    // The texture matrix would transform the reflection vectors, so it is reset as well.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.0f, 0.0f, -20.0f);  // the grid's middle slice to the origin

    const int n = buildSimaFrame(&Sima, s);

    pointShadedArrays(Sima.vertexArray);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, KavicsAlphaCubeMap);
    glEnable(GL_BLEND);
    // Adding gives the same sum in whatever order the triangles come, so the shells need no
    // sorting.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3 * n);

    // The current colour is undefined after a draw with the colour array enabled, so it is set
    // again.
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, GrainTexture);
}

void destroySimaScene() { destroySimaSceneObjects(&Sima); }
