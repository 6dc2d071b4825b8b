/*
 * Builds the surface of a summed falloff field around a handful of centres, slab by slab, into a
 * buffer the object owns. Each build first passes through takeSources, which checks the blocks and
 * copies the centres that the field methods then read. Slice 0 is sampled and its crossings found
 * before the first slab, since a slab spans two neighbouring slices. The polygonizing itself is
 * inherited from BolbBase, which gets values and normals through the overridden field methods.
 */
#include "blob/sima_bolb.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shell/aligned.h"

namespace {
constexpr int SLICE_ROW_LIMIT = 256;  // longest row the one-pass slice sampler takes
}

SimaBolb::SimaBolb(int cells, float radius_, float radiusSquared_)
    : BolbBase(cells, cells),
      sourceCount(0),
      sliceCount(cells),
      radiusSquared(radiusSquared_),
      radius(radius_),
      triangles(nullptr),
      sources(nullptr),
      triangleCapacity(0) {
    // Kept in size_t so that the byte count below is multiplied in that type and not in int.
    const size_t slabBudget = static_cast<size_t>(pointsX) * pointsY;
    triangles = static_cast<BlobTriangle*>(
        AllocAligned(256, slabBudget * sizeof(BlobTriangle) * static_cast<size_t>(cells)));
    sources = static_cast<ParticlePosition*>(AllocAligned(64, SIMA_MAX_SOURCES * sizeof(ParticlePosition)));
    // The capacity stays 0 if the allocation failed, so it never promises room that is not there.
    if (triangles) triangleCapacity = static_cast<int32_t>(slabBudget * cells);
}

float SimaBolb::fieldValue(float x, float y, float z) {
    const float r2 = radiusSquared;
    float sum = 0.0f;
    for (int i = 0; i < sourceCount; ++i) {
        const float dx = x - sources[i].x;
        const float dy = y - sources[i].y;
        const float dz = z - sources[i].z;
        // The order of these additions matters: fieldSlice repeats it to get the same rounding, so
        // change both together.
        sum += r2 / (dx * dx + dy * dy + dz * dz + r2);
    }
    return 0.5f * sum;
}

void SimaBolb::fieldNormal(float x, float y, float z, Vec3* out) {
    const float r2 = radiusSquared;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int i = 0; i < sourceCount; ++i) {
        const float dx = x - sources[i].x;
        const float dy = y - sources[i].y;
        const float dz = z - sources[i].z;
        const float d = dx * dx + dy * dy + dz * dz + r2;
        // The derivative of r2 / d by x is -2 r2 dx / d^2; the field's factor 0.5 cancels the 2,
        // which leaves -w dx. The minus sign is applied once, after the sums.
        const float w = r2 / (d * d);
        sx += w * dx;
        sy += w * dy;
        sz += w * dz;
    }
    Vec3 g{-sx, -sy, -sz};
    *out = normalize(g);
}

// Four points at a time: the gradient sums in single precision lane by lane, then the
// length in double precision as normalize forms it (the squares are exact in double, the
// sum, square root and reciprocal round as there, the reciprocal is rounded to a float).
void SimaBolb::fieldNormals(const Vec3* points, int count, Vec3* normals) {
#if defined(__SSE2__)
    const __m128 r2 = _mm_set1_ps(radiusSquared);
    // Flipping the sign bit negates as the scalar minus does, zeros included; subtracting from 0
    // would turn 0 into +0 instead of -0.
    const __m128 negativeZero = _mm_set1_ps(-0.0f);
    const __m128d one = _mm_set1_pd(1.0);
    int n = 0;
    // Takes full groups only: with count 10 the groups start at 0 and 4, and points 8 and 9 go to
    // the scalar loop at the end.
    for (; n + 4 <= count; n += 4) {
        const Vec3* p = points + n;
        const __m128 x = _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x);
        const __m128 y = _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y);
        const __m128 z = _mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z);
        __m128 sx = _mm_setzero_ps(), sy = _mm_setzero_ps(), sz = _mm_setzero_ps();
        for (int i = 0; i < sourceCount; ++i) {
            const __m128 dx = _mm_sub_ps(x, _mm_set1_ps(sources[i].x));
            const __m128 dy = _mm_sub_ps(y, _mm_set1_ps(sources[i].y));
            const __m128 dz = _mm_sub_ps(z, _mm_set1_ps(sources[i].z));
            // Adds x, y, z and then r2 in the order fieldNormal uses; another grouping could round
            // differently.
            __m128 d = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            d = _mm_add_ps(_mm_add_ps(d, _mm_mul_ps(dz, dz)), r2);
            const __m128 w = _mm_div_ps(r2, _mm_mul_ps(d, d));
            sx = _mm_add_ps(sx, _mm_mul_ps(w, dx));
            sy = _mm_add_ps(sy, _mm_mul_ps(w, dy));
            sz = _mm_add_ps(sz, _mm_mul_ps(w, dz));
        }
        const __m128 gx = _mm_xor_ps(sx, negativeZero);
        const __m128 gy = _mm_xor_ps(sy, negativeZero);
        const __m128 gz = _mm_xor_ps(sz, negativeZero);
        __m128 inverse[2];
        for (int half = 0; half < 2; ++half) {
            // The conversion to double reads only the two low lanes, so the second pass first
            // moves the high pair down. Pass 0 handles points 0 and 1, pass 1 points 2 and 3.
            const __m128d dx = _mm_cvtps_pd(half ? _mm_movehl_ps(gx, gx) : gx);
            const __m128d dy = _mm_cvtps_pd(half ? _mm_movehl_ps(gy, gy) : gy);
            const __m128d dz = _mm_cvtps_pd(half ? _mm_movehl_ps(gz, gz) : gz);
            __m128d sum = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            sum = _mm_add_pd(sum, _mm_mul_pd(dz, dz));
            inverse[half] = _mm_cvtpd_ps(_mm_div_pd(one, _mm_sqrt_pd(sum)));
        }
        // Each half holds its two reciprocals in the low lanes; joining them restores the point
        // order 0, 1, 2, 3.
        const __m128 k = _mm_movelh_ps(inverse[0], inverse[1]);
        alignas(16) float ox[4], oy[4], oz[4];
        _mm_store_ps(ox, _mm_mul_ps(gx, k));
        _mm_store_ps(oy, _mm_mul_ps(gy, k));
        _mm_store_ps(oz, _mm_mul_ps(gz, k));
        for (int m = 0; m < 4; ++m) normals[n + m] = Vec3{ox[m], oy[m], oz[m]};
    }
#else
    int n = 0;
#endif
    // Finishes the one to three points left over, or handles all of them when SSE2 is not
    // available. The qualified name calls this class's method directly, without virtual dispatch.
    for (; n < count; ++n) SimaBolb::fieldNormal(points[n].x, points[n].y, points[n].z, &normals[n]);
}

// Row by row: per source, one vectorisable pass over the row's points with the same
// operations in the same order as fieldValue, so every value is bit-identical.
void SimaBolb::fieldSlice(float z, float* values) {
    const float r2 = radiusSquared;
    const int n = pointsX;
    // rowX has a fixed size on the stack, so wider grids take the base class's path instead of
    // overrunning it.
    if (n > SLICE_ROW_LIMIT) {
        BolbBase::fieldSlice(z, values);
        return;
    }
    float rowX[SLICE_ROW_LIMIT];
    // Turns a column index into a grid coordinate centred on 0; the row index gets the same
    // treatment below.
    for (int j = 0; j < n; ++j) rowX[j] = static_cast<float>(j) - halfX;
    for (int i = 0; i < pointsY; ++i) {
        const float y = static_cast<float>(i) - halfY;
        float* row = values + i * n;
        // The sources are accumulated into the row, so whatever values held before must be cleared
        // first.
        for (int j = 0; j < n; ++j) row[j] = 0.0f;
        for (int s = 0; s < sourceCount; ++s) {
            const float cx = sources[s].x;
            const float dy = y - sources[s].y;
            const float dz = z - sources[s].z;
            // The squares of y and z are constant along a row and can be computed ahead without
            // changing a bit. Adding them together ahead of time would change the order of the
            // sum, and with it the rounding.
            const float dyy = dy * dy;
            const float dzz = dz * dz;
            for (int j = 0; j < n; ++j) {
                const float dx = rowX[j] - cx;
                row[j] += r2 / (dx * dx + dyy + dzz + r2);
            }
        }
        for (int j = 0; j < n; ++j) row[j] = 0.5f * row[j];
    }
}

// A refusal leaves the previous sources and counts untouched. newSources must not overlap the
// object's own block, because memcpy does not allow that.
bool SimaBolb::takeSources(const ParticlePosition* newSources, int count) {
    if (!sources || !triangles || !blocksReady()) return false;
    // A count of -1 becomes 0 and 70 becomes 64, so the copy stays within the block.
    if (count < 0) count = 0;
    if (count > SIMA_MAX_SOURCES) count = SIMA_MAX_SOURCES;
    std::memcpy(sources, newSources, static_cast<size_t>(count) * sizeof(ParticlePosition));
    sourceCount = count;
    droppedTriangles = 0;
    return true;
}

int SimaBolb::buildSurface(const ParticlePosition* newSources, int count, float iso) {
    if (!takeSources(newSources, count)) return 0;
    sliceIndex = 0;
    // The order is fixed: the crossings are found from the sampled values, and the first slab
    // needs both from its lower slice.
    sampleSlice(0);
    findSliceCrossings(0, iso, 0);
    sliceIndex = 1;
    int total = 0;
    for (int k = 0; k < sliceCount; ++k) {
        // Slab s lies between slices s - 1 and s. With 8 cells the loop runs s from 1 to 8 and
        // samples each of these slices once.
        const int s = sliceIndex;
        sampleSlice(s);
        // Appends behind the triangles already written and passes only the room left, which keeps
        // the output contiguous and inside the buffer.
        total += extractSlab(s, iso, 0, triangles + total, triangleCapacity - total);
        sliceIndex += 1;
    }
    return total;
}

int SimaBolb::buildTwoLayerSurface(const ParticlePosition* newSources, int count, float secondIso) {
    if (!takeSources(newSources, count)) return 0;
    sliceIndex = 0;
    sampleSlice(0);
    // Both layers take their crossings from the same samples of slice 0, each kept under its own
    // layer number.
    findSliceCrossings(0, 0.4f, 0);
    findSliceCrossings(0, secondIso, 1);
    sliceIndex = 1;
    int total = 0;
    // This loop neither samples nor moves sliceIndex, unlike the one in buildSurface; it relies on
    // stepTwoLayers for both. The two layers share one buffer and its capacity.
    for (int k = 0; k < sliceCount; ++k)
        total += stepTwoLayers(triangles + total, secondIso, triangleCapacity - total);
    return total;
}

void SimaBolb::destroy() {
    FreeAligned(sources);
    FreeAligned(triangles);
    // With the pointers null, takeSources refuses, so a build after destroy returns 0 and does not
    // write to freed memory.
    sources = nullptr;
    triangles = nullptr;
    triangleCapacity = 0;
    BolbBase::destroy();
}
