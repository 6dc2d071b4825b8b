// The opening scene's flyers: the 120 level-of-detail metaball meshes built at start-up,
// and each frame's vertices of one flyer turned, shaded and given its reflection.
//
// Sections:
//   1. flyer meshes: built once by the four SimaBolbs
//   2. flyer vertices: rotation, shading and reflection per frame (SSE2 four at a time,
//      bit-identical to the one-vertex path)
#include "scenes/opening_flyers.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blob/sima_bolb.h"
#include "mesh/vector.h"
#include "platform/platform.h"
#include "shell/aligned.h"

// ---------------------------------------------------------------- 1. flyer meshes

namespace {

constexpr float CLUSTER_ISO = 0.6f;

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

}  // namespace

// The meshes are first gathered in a temporary block sized for the worst case (30 c^3
// triangles per level); it is written before it is read, so it needs no zero fill.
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

// ---------------------------------------------------------------- 2. flyer vertices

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
