#include "blob/sima_bolb.h"

#include <cstring>

#include "shell/aligned.h"

SimaBolb::SimaBolb(int cells, float radius_, float radiusSquared_)
    : BolbBase(cells, cells),
      sourceCount(0),
      sliceCount(cells),
      radiusSquared(radiusSquared_),
      radius(radius_),
      triangles(nullptr),
      sources(nullptr),
      triangleCapacity(0) {
    const size_t slabBudget = static_cast<size_t>(pointsX) * pointsY;
    triangles = static_cast<BlobTriangle*>(
        AllocAligned(256, slabBudget * sizeof(BlobTriangle) * static_cast<size_t>(cells)));
    sources = static_cast<ParticlePosition*>(AllocAligned(64, SIMA_MAX_SOURCES * sizeof(ParticlePosition)));
    if (triangles) triangleCapacity = static_cast<int32_t>(slabBudget * cells);
}

float SimaBolb::fieldValue(float x, float y, float z) {
    const float r2 = radiusSquared;
    float sum = 0.0f;
    for (int i = 0; i < sourceCount; ++i) {
        const float dx = x - sources[i].x;
        const float dy = y - sources[i].y;
        const float dz = z - sources[i].z;
        sum += r2 / (dx * dx + dy * dy + dz * dz + r2);
    }
    return 0.5f * sum;
}

void SimaBolb::fieldNormal(float x, float y, float z, Vec3* out) {
    const float r2 = radiusSquared;
    float gx = 0.0f, gy = 0.0f, gz = 0.0f;
    for (int i = 0; i < sourceCount; ++i) {
        const float dx = x - sources[i].x;
        const float dy = y - sources[i].y;
        const float dz = z - sources[i].z;
        const float d = dx * dx + dy * dy + dz * dz + r2;
        const float w = r2 / (d * d);
        // Summing -w * d term by term equals negating the sum: rounding is sign-symmetric.
        gx -= w * dx;
        gy -= w * dy;
        gz -= w * dz;
    }
    Vec3 g{gx, gy, gz};
    *out = normalize(g);
}

// Row by row: per source, one vectorisable pass over the row's points with the same
// operations in the same order as fieldValue, so every value is bit-identical.
void SimaBolb::fieldSlice(float z, float* values) {
    const float r2 = radiusSquared;
    const int n = pointsX;
    float xs[SLICE_ROW_LIMIT];
    float* rowX = n <= SLICE_ROW_LIMIT ? xs : nullptr;
    if (!rowX) {
        BolbBase::fieldSlice(z, values);
        return;
    }
    for (int j = 0; j < n; ++j) rowX[j] = static_cast<float>(j) - halfX;
    for (int i = 0; i < pointsY; ++i) {
        const float y = static_cast<float>(i) - halfY;
        float* row = values + i * n;
        for (int j = 0; j < n; ++j) row[j] = 0.0f;
        for (int s = 0; s < sourceCount; ++s) {
            const float cx = sources[s].x;
            const float dy = y - sources[s].y;
            const float dz = z - sources[s].z;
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

int SimaBolb::buildSurface(const ParticlePosition* newSources, int count, float iso) {
    if (!sources || !triangles || !blocksReady()) return 0;
    if (count < 0) count = 0;
    if (count > SIMA_MAX_SOURCES) count = SIMA_MAX_SOURCES;
    std::memcpy(sources, newSources, static_cast<size_t>(count) * sizeof(ParticlePosition));
    sourceCount = count;
    droppedTriangles = 0;

    sliceIndex = 0;
    sampleSlice(0);
    findSliceCrossings(0, iso, 0);
    sliceIndex = 1;
    int total = 0;
    for (int k = 0; k < sliceCount; ++k) {
        const int s = sliceIndex;
        sampleSlice(s);
        findSliceCrossings(s, iso, 0);
        findSlabCrossings(s, iso, 0);
        total += polygonizeSlab(iso, 0, triangles + total, triangleCapacity - total);
        sliceIndex += 1;
    }
    return total;
}

int SimaBolb::buildTwoLayerSurface(const ParticlePosition* newSources, int count, float secondIso) {
    if (!sources || !triangles || !blocksReady()) return 0;
    if (count < 0) count = 0;
    if (count > SIMA_MAX_SOURCES) count = SIMA_MAX_SOURCES;
    std::memcpy(sources, newSources, static_cast<size_t>(count) * sizeof(ParticlePosition));
    sourceCount = count;
    droppedTriangles = 0;

    sliceIndex = 0;
    sampleSlice(0);
    findSliceCrossings(0, 0.4f, 0);
    findSliceCrossings(0, secondIso, 1);
    sliceIndex = 1;
    int total = 0;
    for (int k = 0; k < sliceCount; ++k)
        total += stepTwoLayers(triangles + total, secondIso, triangleCapacity - total);
    return total;
}

void SimaBolb::destroy() {
    FreeAligned(sources);
    FreeAligned(triangles);
    sources = nullptr;
    triangles = nullptr;
    triangleCapacity = 0;
    BolbBase::destroy();
}
