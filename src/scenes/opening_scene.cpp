// The opening scene: a panning star background, six fractal sprites receding from the
// camera and fifty spinning metaball flyers coming at it, drawn in one depth-sorted pass.
//
// Sections:
//   1. element rules (placement, respawn, depth keys, the walk) - no OpenGL
//   2. flyer meshes: the 120 level-of-detail meshes built at start-up
//   3. flyer vertices: rotation, shading and reflection per frame
//   4. drawing: starfield, sprites, flyers
//   5. the scene's create / draw / destroy
#include "scenes/opening_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/assets.h"
#include "blob/sima_bolb.h"
#include "mesh/vector.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/music.h"
#include "shell/scene_params.h"
#include "shell/view.h"

// ---------------------------------------------------------------- 1. element rules

namespace {

constexpr float FLYER_SPREAD = 35.0f;
constexpr float FLYER_DEPTH = 150.0f;
constexpr float FLYER_RATE = 0.11764706f;  // 1 / FLYER_LIFE
constexpr double SPRITE_RATE = 0.031746031746031744;  // 1 / SPRITE_LIFE
constexpr float LAST_SPAWNS_CENTRED = 55.51499847412109f;

// How far a sprite has still to go: 1 at its spawn, 0 at the far end (not clamped).
double spriteProgress(float b, float spawnTime) {
    return static_cast<double>(SPRITE_LIFE - (b - spawnTime)) * SPRITE_RATE;
}

float unitSigned(float r) { return 2.0f * r - 1.0f; }

// RandomTable index of a respawn: int(ceil(t * scale) + step) mod period. Spawn times
// are never negative in the show; the modulo is kept non-negative all the same, so no
// clock can read before the table.
int respawnIndex(float t, float scale, int step, int period) {
    const int i = static_cast<int>(std::ceil(t * scale) + static_cast<float>(step)) % period;
    return i < 0 ? i + period : i;
}

}  // namespace

void placeFlyers(Flyer* flyers, const float* random, float aspectRatio) {
    for (int k = 0; k < FLYER_COUNT; ++k) {
        const float* r = random + 492 + 7 * k;
        Flyer& f = flyers[k];
        f.x = aspectRatio * unitSigned(r[0]) * FLYER_SPREAD;
        f.y = unitSigned(r[1]) * FLYER_SPREAD;
        f.spawnTime = r[2] * FLYER_LIFE;
        f.spinX = unitSigned(r[3]) * 0.9f;
        f.spinY = unitSigned(r[4]) * 0.9f;
        f.spinZ = unitSigned(r[5]) * 0.9f;
        f.size = r[6] * 5.0f + 2.0f;
    }
}

void placeSprites(Sprite* sprites, const float* random) {
    for (int j = 0; j < SPRITE_COUNT; ++j) {
        Sprite& s = sprites[j];
        s.x = unitSigned(random[1332 + 4 * j]);
        s.y = unitSigned(random[1333 + 4 * j]);
        s.spin = unitSigned(random[1335 + 4 * j]) * 5.3f;
        s.spawnTime = 0.083333336f + 5.25f * static_cast<float>(j);
    }
}

void respawnFlyer(Flyer& f, int k, const float* random, float aspectRatio) {
    const float t = f.spawnTime + FLYER_LIFE;
    const float* r = random + respawnIndex(t, 12.345f, 13 * k, 12343);
    f.x = unitSigned(r[0]) * aspectRatio * FLYER_SPREAD;
    f.y = unitSigned(r[1]) * FLYER_SPREAD;
    f.spinX = unitSigned(r[3]) * 0.9f;
    f.spinY = unitSigned(r[4]) * 0.9f;
    f.spinZ = unitSigned(r[5]) * 0.9f;
    f.size = r[6] * 5.0f + 2.0f;
    f.spawnTime = t;
    if (t > LAST_SPAWNS_CENTRED) f.x = f.y = 0.0f;  // the last flyers come down the middle
}

void respawnSprite(Sprite& s, int j, const float* random) {
    const float t = s.spawnTime + SPRITE_LIFE;
    const float* r = random + respawnIndex(t, 23.345f, 17 * j, 23457);
    s.x = unitSigned(r[0]);
    s.y = unitSigned(r[1]);
    s.spin = unitSigned(r[3]) * 5.3f;
    s.spawnTime = t;
}

int compareDepthKeys(const void* a, const void* b) {
    const float d = static_cast<const DepthKey*>(b)->key - static_cast<const DepthKey*>(a)->key;
    if (d < 0.00001f) return -1;
    if (d > 0.00001f) return 1;
    return 0;
}

void sortDepthKeys(OpeningElements& elements, float b, float e) {
    DepthKey* keys = elements.depthKeys;
    for (int k = 0; k < FLYER_COUNT; ++k) {
        const float age = e - elements.flyers[k].spawnTime;
        keys[k] = DepthKey{(FLYER_LIFE - age) * FLYER_RATE * FLYER_DEPTH, k};
    }
    for (int j = 0; j < SPRITE_COUNT; ++j) {
        const double u = spriteProgress(b, elements.sprites[j].spawnTime);
        keys[FLYER_COUNT + j] =
            DepthKey{static_cast<float>((1.0 - u) * 130.0 + 10.0), j | SPRITE_ID_FLAG};
    }
    std::qsort(keys, DEPTH_KEY_COUNT, sizeof(DepthKey), compareDepthKeys);
}

int flyerDetailLevel(float d) {
    if (d < 15.0f) return 3;
    if (d < 45.0f) return 2;
    if (d < 75.0f) return 1;
    return 0;
}

void walkOpeningElements(OpeningElements& elements, float b, float e, bool spritesEnabled,
                         bool flyersEnabled, float aspectRatio, const float* random,
                         const OpeningDrawer& drawer) {
    sortDepthKeys(elements, b, e);
    for (int n = 0; n < DEPTH_KEY_COUNT; ++n) {
        const int32_t id = elements.depthKeys[n].id;
        if (id < 0) {
            if (!spritesEnabled) continue;
            const int j = id & ~SPRITE_ID_FLAG;
            Sprite& s = elements.sprites[j];
            drawer.drawSprite(drawer.context, j, b);
            if (b - s.spawnTime > SPRITE_LIFE) respawnSprite(s, j, random);
        } else {
            if (!flyersEnabled) continue;
            Flyer& f = elements.flyers[id];
            if (f.spawnTime <= LAST_DRAWN_FLYER_SPAWN) drawer.drawFlyer(drawer.context, id, e);
            if (e - f.spawnTime > FLYER_LIFE) respawnFlyer(f, id, random, aspectRatio);
        }
    }
}

FlyerView viewFlyer(const Flyer& f, int k, float e) {
    FlyerView view{};
    const float age = e - f.spawnTime;
    view.u = (FLYER_LIFE - age) * FLYER_RATE;
    view.visible = view.u >= 0.0f && view.u <= 1.0f;
    if (!view.visible) return view;
    view.z = view.u * FLYER_DEPTH;
    const float distance =
        std::sqrt(view.z * view.z + f.y * f.y + f.x * f.x) / f.size * 4.5f;
    view.level = flyerDetailLevel(distance);
    view.mesh = view.level + FLYER_LEVELS * (k % FLYER_SHAPES);
    view.alpha = view.u < 0.3f
                     ? 1.0f
                     : static_cast<float>(static_cast<double>(1.0f - view.u) * 1.4285714285714286);
    return view;
}

// ---------------------------------------------------------------- 2. flyer meshes

namespace {

const int32_t LOD_CELLS[FLYER_LEVELS] = {7, 13, 19, 25};
constexpr float CLUSTER_ISO = 0.6f;
// The flyer vertex scratch: 36-byte vertices, enough for the largest mesh of the show.
constexpr size_t FLYER_VERTEX_BYTES = 2144952;
constexpr int FLOATS_PER_FLYER_VERTEX = 9;

// Seven sources around the z axis from RandomTable entries first .. first + 20, centred
// on their mean, scaled by `scale` and lifted by `lift`.
void makeCluster(ParticlePosition* sources, const float* random, int first, float scale,
                 float lift) {
    ParticlePosition raw[CLUSTER_SOURCES];
    float sumX = 0.0f, sumY = 0.0f, sumZ = 0.0f;
    for (int s = 0; s < CLUSTER_SOURCES; ++s) {
        const float* r = random + first + 3 * s;
        raw[s] = ParticlePosition{unitSigned(r[0]) * 0.35f, unitSigned(r[1]) * 0.35f,
                                  unitSigned(r[2]) * 0.35f, 0.0f};
        sumX += raw[s].x;
        sumY += raw[s].y;
        sumZ += raw[s].z;
    }
    const float meanX = sumX * 0.14285715f, meanY = sumY * 0.14285715f,
                meanZ = sumZ * 0.14285715f;
    for (int s = 0; s < CLUSTER_SOURCES; ++s) {
        sources[s] = ParticlePosition{(raw[s].x - meanX) * scale, (raw[s].y - meanY) * scale,
                                      (raw[s].z - meanZ) * scale + lift, 0.0f};
    }
}

// Builds the 120 meshes with the four SimaBolbs into meshData; false when a block could
// not be allocated. The meshes are first gathered in a temporary block sized for the
// worst case (30 c^3 triangles per level); it is written before it is read, so it needs
// no zero fill.
bool buildFlyerMeshes(OpeningScene& scene) {
    size_t cubeSum = 0;
    for (int level = 0; level < FLYER_LEVELS; ++level) {
        const size_t c = static_cast<size_t>(scene.lodCells[level]);
        cubeSum += c * c * c;
    }
    const size_t budget = FLYER_SHAPES * cubeSum;  // triangles
    BlobTriangle* staging = static_cast<BlobTriangle*>(std::malloc(budget * sizeof(BlobTriangle)));
    if (!staging) {
        platform::fatalError("memory allocation failed");
        return false;
    }

    size_t total = 0;
    for (int m = 0; m < FLYER_MESH_COUNT; ++m) {
        const int shape = m / FLYER_LEVELS, level = m % FLYER_LEVELS;
        const int c = scene.lodCells[level];
        const float cells = static_cast<float>(c);
        makeCluster(scene.clusterSources, RandomTable, 310 + 5 * shape, cells, cells * 0.5f);
        SimaBolb* bolb = scene.lodBolbs[level];
        int n = bolb->buildSurface(scene.clusterSources, CLUSTER_SOURCES, CLUSTER_ISO);
        if (static_cast<size_t>(n) > budget - total) n = static_cast<int>(budget - total);
        // Down to the unit box: positions scaled by 1 / c, normals kept.
        const float shrink = 1.0f / cells;
        const BlobTriangle* in = bolb->triangles;
        BlobTriangle* out = staging + total;
        for (int t = 0; t < n; ++t) {
            for (int v = 0; v < 3; ++v) {
                const BlobVertex& a = in[t].vertex[v];
                out[t].vertex[v] = BlobVertex{
                    Vec3{a.position.x * shrink, a.position.y * shrink, a.position.z * shrink},
                    a.normal};
            }
        }
        scene.meshTriangles[m] = n;
        total += static_cast<size_t>(n);
    }

    scene.meshData = static_cast<BlobTriangle*>(
        AllocAligned(64, (total > 0 ? total : 1) * sizeof(BlobTriangle)));
    if (!scene.meshData) {
        std::free(staging);
        return false;
    }
    std::memcpy(scene.meshData, staging, total * sizeof(BlobTriangle));
    size_t start = 0;
    for (int m = 0; m < FLYER_MESH_COUNT; ++m) {
        scene.meshStart[m] = scene.meshData + start;
        start += static_cast<size_t>(scene.meshTriangles[m]);
    }
    std::free(staging);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- 3. flyer vertices

namespace {

float positivePart(float a) { return a > 0.0f ? a : 0.0f; }

// One vertex: p' = M (p - (0, 0, 0.5)), n' = M n, the colour from n', and the view
// direction reflected about n' as the cube-map coordinate.
void transformFlyerVertex(const BlobVertex& vertex, const RotationMatrix& rotation,
                          const Vec3& view, float* out) {
    const Vec3& p = vertex.position;
    const Vec3 position = rotate(rotation, Vec3{p.x, p.y, p.z - 0.5f});
    const Vec3 n = rotate(rotation, vertex.normal);
    out[0] = position.x;
    out[1] = position.y;
    out[2] = position.z;
    out[3] = positivePart(n.x) * 0.2f;
    out[4] = positivePart(n.y) * 0.2f;
    out[5] = positivePart(-(0.5f * n.z + n.y + n.x) * 0.8f) * 0.4f;
    const float twiceDot = 2.0f * (n.x * view.x + n.y * view.y + n.z * view.z);
    Vec3 reflected{twiceDot * n.x - view.x, twiceDot * n.y - view.y, twiceDot * n.z - view.z};
    normalize(reflected);
    out[6] = reflected.x;
    out[7] = reflected.y;
    out[8] = reflected.z;
}

#if defined(__SSE2__)
// The same operations in the same order on four vertices at once, so every float comes
// out bit-identical to transformFlyerVertex.
struct Lanes {
    __m128 m[9];
};

inline __m128 rotateRow(const Lanes& r, int row, __m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.m[row], x), _mm_mul_ps(r.m[row + 3], y)),
                      _mm_mul_ps(r.m[row + 6], z));
}

// 1 / |v| formed in double precision and rounded to a float, for four lanes.
inline __m128 inverseLength(__m128 x, __m128 y, __m128 z) {
    const __m128d one = _mm_set1_pd(1.0);
    __m128d xl = _mm_cvtps_pd(x), yl = _mm_cvtps_pd(y), zl = _mm_cvtps_pd(z);
    __m128d lo = _mm_div_pd(one, _mm_sqrt_pd(_mm_add_pd(
        _mm_add_pd(_mm_mul_pd(xl, xl), _mm_mul_pd(yl, yl)), _mm_mul_pd(zl, zl))));
    xl = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    yl = _mm_cvtps_pd(_mm_movehl_ps(y, y));
    zl = _mm_cvtps_pd(_mm_movehl_ps(z, z));
    __m128d hi = _mm_div_pd(one, _mm_sqrt_pd(_mm_add_pd(
        _mm_add_pd(_mm_mul_pd(xl, xl), _mm_mul_pd(yl, yl)), _mm_mul_pd(zl, zl))));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

void transformFourVertices(const BlobVertex* v, const Lanes& r, const Vec3& view, float* out) {
    const __m128 px = _mm_setr_ps(v[0].position.x, v[1].position.x, v[2].position.x, v[3].position.x);
    const __m128 py = _mm_setr_ps(v[0].position.y, v[1].position.y, v[2].position.y, v[3].position.y);
    const __m128 pz = _mm_sub_ps(
        _mm_setr_ps(v[0].position.z, v[1].position.z, v[2].position.z, v[3].position.z),
        _mm_set1_ps(0.5f));
    const __m128 nx0 = _mm_setr_ps(v[0].normal.x, v[1].normal.x, v[2].normal.x, v[3].normal.x);
    const __m128 ny0 = _mm_setr_ps(v[0].normal.y, v[1].normal.y, v[2].normal.y, v[3].normal.y);
    const __m128 nz0 = _mm_setr_ps(v[0].normal.z, v[1].normal.z, v[2].normal.z, v[3].normal.z);

    __m128 c0 = rotateRow(r, 0, px, py, pz);
    __m128 c1 = rotateRow(r, 1, px, py, pz);
    __m128 c2 = rotateRow(r, 2, px, py, pz);
    const __m128 nx = rotateRow(r, 0, nx0, ny0, nz0);
    const __m128 ny = rotateRow(r, 1, nx0, ny0, nz0);
    const __m128 nz = rotateRow(r, 2, nx0, ny0, nz0);

    const __m128 zero = _mm_setzero_ps();
    __m128 c3 = _mm_mul_ps(_mm_max_ps(nx, zero), _mm_set1_ps(0.2f));
    __m128 c4 = _mm_mul_ps(_mm_max_ps(ny, zero), _mm_set1_ps(0.2f));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), nz), ny), nx);
    const __m128 negated = _mm_xor_ps(sum, _mm_set1_ps(-0.0f));
    __m128 c5 =
        _mm_mul_ps(_mm_max_ps(_mm_mul_ps(negated, _mm_set1_ps(0.8f)), zero), _mm_set1_ps(0.4f));

    const __m128 vx = _mm_set1_ps(view.x), vy = _mm_set1_ps(view.y), vz = _mm_set1_ps(view.z);
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, vx), _mm_mul_ps(ny, vy)),
                                  _mm_mul_ps(nz, vz));
    const __m128 twiceDot = _mm_mul_ps(_mm_set1_ps(2.0f), dot);
    const __m128 rx = _mm_sub_ps(_mm_mul_ps(twiceDot, nx), vx);
    const __m128 ry = _mm_sub_ps(_mm_mul_ps(twiceDot, ny), vy);
    const __m128 rz = _mm_sub_ps(_mm_mul_ps(twiceDot, nz), vz);
    const __m128 inverse = inverseLength(rx, ry, rz);
    __m128 c6 = _mm_mul_ps(rx, inverse);
    __m128 c7 = _mm_mul_ps(ry, inverse);
    const __m128 c8 = _mm_mul_ps(rz, inverse);

    // Back to nine floats per vertex: two 4 x 4 transposes and the last column.
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _MM_TRANSPOSE4_PS(c4, c5, c6, c7);
    alignas(16) float last[4];
    _mm_store_ps(last, c8);
    const __m128 first[4] = {c0, c1, c2, c3};
    const __m128 second[4] = {c4, c5, c6, c7};
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(out + 9 * i, first[i]);
        _mm_storeu_ps(out + 9 * i + 4, second[i]);
        out[9 * i + 8] = last[i];
    }
}
#endif

}  // namespace

int transformFlyerMesh(const BlobTriangle* triangles, int triangleCount,
                       const RotationMatrix& rotation, const Vec3& eye, float* out,
                       int capacity) {
    int count = triangleCount * 3;
    if (count > capacity) count = capacity - capacity % 3;
    if (count <= 0) return 0;
    const Vec3 view{-eye.x, -eye.y, -eye.z};
    const BlobVertex* vertices = &triangles[0].vertex[0];
    int i = 0;
#if defined(__SSE2__)
    Lanes lanes;
    for (int e = 0; e < 9; ++e) lanes.m[e] = _mm_set1_ps(rotation.m[e]);
    for (; i + 4 <= count; i += 4)
        transformFourVertices(vertices + i, lanes, view, out + FLOATS_PER_FLYER_VERTEX * i);
#endif
    for (; i < count; ++i)
        transformFlyerVertex(vertices[i], rotation, view, out + FLOATS_PER_FLYER_VERTEX * i);
    return count;
}

int prepareFlyer(OpeningScene& scene, int k, float e, FlyerView* view) {
    const Flyer& f = scene.flyers[k];
    *view = viewFlyer(f, k, e);
    if (!view->visible) return 0;
    const RotationMatrix spin = makeRotationMatrix(f.spinX * e, f.spinY * e, f.spinZ * e);
    return transformFlyerMesh(scene.meshStart[view->mesh], scene.meshTriangles[view->mesh],
                              spin, Vec3{f.x, f.y, view->z}, scene.flyerVertices,
                              scene.flyerVertexCapacity);
}

// ---------------------------------------------------------------- 4. drawing

namespace {

// Texture extents of a quad that spans `h` across the shorter side of the screen:
// s across, t up, so the texture keeps its proportions on any screen shape.
void aspectExtents(float h, float* s, float* t) {
    if (AspectRatio > 1.0f) {
        *s = h;
        *t = h / AspectRatio;
    } else {
        *s = AspectRatio * h;
        *t = h;
    }
}

void drawStarfield(float b) {
    float& brightness = SceneParams.StarfieldBrightness;
    float s0 = b * 0.00232343f + 0.5f;
    float t0 = 0.5f - b * 0.00310682f;
    if (b < 80.0f && FlickerOn) {
        // While the neon buzzes, the stars flash up and jitter.
        const int i = static_cast<int>((b - std::floor(b)) * 60000.0f);
        const float w = 1.0f - b * 0.0125f;
        brightness = (1.0f - w) * brightness + w;
        s0 += b * 0.000125f + RandomTable[i] * 0.01f;
        t0 += RandomTable[i + 1] * 0.01f;
    }
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CsillagokTexture);
    glColor3f(brightness, brightness, brightness);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    // The inset keeps the quads' filtered edges off screen.
    float rect[4];
    ViewQuadRect(true, rect);
    const float left = rect[0], bottom = rect[1], right = rect[2], top = rect[3];
    float extentS, extentT;
    aspectExtents(0.45f, &extentS, &extentT);
    glBegin(GL_QUADS);
    glTexCoord3f(s0 - extentS, t0 - extentT, 1.0f);
    glVertex3f(left, bottom, 1.0f);
    glTexCoord3f(s0 + extentS, t0 - extentT, 1.0f);
    glVertex3f(right, bottom, 1.0f);
    glTexCoord3f(s0 + extentS, t0 + extentT, 1.0f);
    glVertex3f(right, top, 1.0f);
    glTexCoord3f(s0 - extentS, t0 + extentT, 1.0f);
    glVertex3f(left, top, 1.0f);
    glEnd();

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void drawSprite(const Sprite& sprite, float b) {
    const float u = static_cast<float>(spriteProgress(b, sprite.spawnTime));
    if (!(u >= 0.0f && u <= 1.0f)) return;
    const float d = 1.0f - u;
    const float z = d * 130.0f + 10.0f;
    const float brightness = SceneParams.SpriteBrightness;
    // Fade in over the first fifth of the way, out over the last fifth.
    const float f = d < 0.2f ? d * 5.0f * brightness : brightness;
    const float g = d > 0.8f ? std::sqrt((1.0f - d) * 5.0f * f) : std::sqrt(f);
    glColor4f(g, g, g, g);

    // The sprite is 2D-textured: a cube map left on by a flyer would take precedence.
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, FractalTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    float rect[4];
    ViewQuadRect(true, rect);
    const float left = rect[0] * z, bottom = rect[1] * z, right = rect[2] * z, top = rect[3] * z;

    const float nearness = 1.0f - z * 0.0070921984f;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(nearness * sprite.x * 0.45f + 0.5f, nearness * sprite.y * 0.45f + 0.5f, 0.0f);
    glRotatef(sprite.spin * b, 0.0f, 0.0f, 1.0f);
    const float h = z * 0.0070921984f * 0.5f;
    float sx, sy;
    aspectExtents(h, &sx, &sy);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glBegin(GL_QUADS);
    glTexCoord2f(-sx, -sy);
    glVertex3f(left, bottom, z);
    glTexCoord2f(sx, -sy);
    glVertex3f(right, bottom, z);
    glTexCoord2f(sx, sy);
    glVertex3f(right, top, z);
    glTexCoord2f(-sx, sy);
    glVertex3f(left, top, z);
    glEnd();
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// Colour = environment texel ADD the vertex colour; alpha = the constant colour's alpha.
void setFlyerCombiner(float alpha) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    const GLfloat constant[4] = {1.0f, 1.0f, 1.0f, alpha};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
}

void drawFlyer(OpeningScene& scene, int k, float e) {
    FlyerView view;
    const GLsizei count = prepareFlyer(scene, k, e, &view);
    if (!view.visible) return;
    const Flyer& f = scene.flyers[k];
    glPushMatrix();
    glTranslatef(f.x, f.y, view.z);
    glScalef(f.size, f.size, f.size);

    const GLsizei stride = FLOATS_PER_FLYER_VERTEX * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, scene.flyerVertices);
    glColorPointer(3, GL_FLOAT, stride, scene.flyerVertices + 3);
    glTexCoordPointer(3, GL_FLOAT, stride, scene.flyerVertices + 6);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_CUBE_MAP, KavicsCubeMap);
    setFlyerCombiner(view.alpha);

    if (view.alpha < 0.98f) {
        // Still fading in: lay down the depth first, then blend only the front surface.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_FLAT);
        glDrawArrays(GL_TRIANGLES, 0, count);

        glEnable(GL_TEXTURE_CUBE_MAP);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_EQUAL);
        glShadeModel(GL_SMOOTH);
        glDrawArrays(GL_TRIANGLES, 0, count);

        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glEnable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
}

void drawSpriteElement(void* context, int j, float b) {
    drawSprite(static_cast<OpeningScene*>(context)->sprites[j], b);
}

void drawFlyerElement(void* context, int k, float e) {
    drawFlyer(*static_cast<OpeningScene*>(context), k, e);
}

}  // namespace

// ---------------------------------------------------------------- 5. create / draw / destroy

OpeningScene* newOpeningScene() {
    OpeningScene* scene = new OpeningScene{};
    for (int level = 0; level < FLYER_LEVELS; ++level) scene->lodCells[level] = LOD_CELLS[level];
    scene->flyers = static_cast<Flyer*>(AllocAligned(32, FLYER_COUNT * sizeof(Flyer)));
    scene->sprites = static_cast<Sprite*>(AllocAligned(32, SPRITE_COUNT * sizeof(Sprite)));
    scene->depthKeys =
        static_cast<DepthKey*>(AllocAligned(32, DEPTH_KEY_COUNT * sizeof(DepthKey)));
    if (!scene->flyers || !scene->sprites || !scene->depthKeys) return scene;

    placeFlyers(scene->flyers, RandomTable, AspectRatio);
    placeSprites(scene->sprites, RandomTable);

    for (int level = 0; level < FLYER_LEVELS; ++level) {
        const float radius = 0.18f * static_cast<float>(scene->lodCells[level]);
        scene->lodBolbs[level] = new SimaBolb(scene->lodCells[level], radius, radius * radius);
    }
    if (!buildFlyerMeshes(*scene)) return scene;

    // The scratch holds the largest mesh; never less than the show's fixed 2,144,952 bytes.
    int largest = 0;
    for (int m = 0; m < FLYER_MESH_COUNT; ++m)
        if (scene->meshTriangles[m] > largest) largest = scene->meshTriangles[m];
    size_t bytes = static_cast<size_t>(largest) * 3 * FLOATS_PER_FLYER_VERTEX * sizeof(float);
    if (bytes < FLYER_VERTEX_BYTES) bytes = FLYER_VERTEX_BYTES;
    scene->flyerVertices = static_cast<float*>(AllocAligned(64, bytes));
    if (scene->flyerVertices)
        scene->flyerVertexCapacity =
            static_cast<int>(bytes / (FLOATS_PER_FLYER_VERTEX * sizeof(float)));
    scene->ready = true;
    return scene;
}

void deleteOpeningScene(OpeningScene* scene) {
    if (!scene) return;
    for (SimaBolb*& bolb : scene->lodBolbs) {
        if (!bolb) continue;
        bolb->destroy();
        delete bolb;
        bolb = nullptr;
    }
    FreeAligned(scene->meshData);
    FreeAligned(scene->flyerVertices);
    FreeAligned(scene->flyers);
    FreeAligned(scene->sprites);
    FreeAligned(scene->depthKeys);
    delete scene;
}

OpeningElements openingElements(OpeningScene& scene) {
    return OpeningElements{scene.flyers, scene.sprites, scene.depthKeys};
}

namespace {
OpeningScene* Scene = nullptr;
}

void createOpeningScene() { Scene = newOpeningScene(); }

void drawOpeningScene(float beat) {
    // A scene whose blocks could not be allocated is quitting: draw nothing.
    if (!Scene || !Scene->ready) return;
    const SceneParamsRecord& params = SceneParams;
    const float b = beat - params.OpeningReplayOffset;
    const float e = b - params.FlyersStart;

    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glScalef(0.22f, 0.22f, 0.22f);
    if (params.StarfieldEnabled) drawStarfield(b);

    OpeningElements elements = openingElements(*Scene);
    const OpeningDrawer drawer{drawSpriteElement, drawFlyerElement, Scene};
    walkOpeningElements(elements, b, e, params.SpritesEnabled, params.FlyersEnabled,
                        AspectRatio, RandomTable, drawer);
}

void destroyOpeningScene() {
    deleteOpeningScene(Scene);
    Scene = nullptr;
}
