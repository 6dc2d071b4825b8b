// Helpers shared by the blob tests: a field given point by point, and surface checks.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "blob/bolb_base.h"

namespace blobtest {

// A field given by its value at every grid point of a few slices (all other points are
// never sampled). Normals are a fixed unit vector; both operations count their calls.
class GridField final : public BolbBase {
public:
    GridField(int cellsX, int cellsY, int slices, float fill)
        : BolbBase(cellsX, cellsY), slices_(slices), values_(size_t(pointsX) * pointsY * slices, fill) {}
    ~GridField() { destroy(); }

    float& at(int j, int i, int k) { return values_[(size_t(k) * pointsY + i) * pointsX + j]; }

    float fieldValue(float x, float y, float z) override {
        ++valueCalls;
        int j = int(std::lround(x + halfX)), i = int(std::lround(y + halfY)), k = int(std::lround(z));
        return at(j, i, k);
    }
    void fieldNormal(float, float, float, Vec3* out) override {
        ++normalCalls;
        *out = Vec3{0, 0, 1};
    }

    int valueCalls = 0;
    int normalCalls = 0;

private:
    int slices_;
    std::vector<float> values_;
};

// Runs the driver sequence for layer 0 over slices first ... last, restarting at first
// (sliceIndex 0 there); returns the triangles of each slab.
inline std::vector<std::vector<BlobTriangle>> polygonizeSlices(BolbBase& blob, float iso, int slabs,
                                                              bool restart = true) {
    std::vector<std::vector<BlobTriangle>> result;
    if (restart) {
        blob.sliceIndex = 0;
        blob.sampleSlice(0);
        blob.findSliceCrossings(0, iso, 0);
        blob.sliceIndex = 1;
    }
    const int budget = 4 * blob.cellsX * blob.cellsY + 3 * blob.cellsX * blob.cellsY;
    for (int n = 0; n < slabs; ++n) {
        const int s = blob.sliceIndex;
        blob.sampleSlice(s);
        blob.findSliceCrossings(s, iso, 0);
        blob.findSlabCrossings(s, iso, 0);
        std::vector<BlobTriangle> slab(budget);
        slab.resize(blob.polygonizeSlab(iso, 0, slab.data(), budget));
        result.push_back(slab);
        blob.sliceIndex += 1;
    }
    return result;
}

using Point = std::tuple<float, float, float>;
using Edge = std::pair<Point, Point>;

inline Point pointOf(const BlobVertex& v) { return {v.position.x, v.position.y, v.position.z}; }

// How many triangles use each undirected edge, comparing vertex positions exactly
// (vertices of one crossing are copies of the same floats).
inline std::map<Edge, int> edgeUse(const std::vector<BlobTriangle>& triangles) {
    std::map<Edge, int> use;
    for (const BlobTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            Point a = pointOf(t.vertex[k]), b = pointOf(t.vertex[(k + 1) % 3]);
            if (b < a) std::swap(a, b);
            ++use[{a, b}];
        }
    }
    return use;
}

inline bool sameTriangles(const BlobTriangle* a, const BlobTriangle* b, int n) {
    return n == 0 || std::memcmp(a, b, sizeof(BlobTriangle) * size_t(n)) == 0;
}

}  // namespace blobtest
