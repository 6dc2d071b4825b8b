// The polygonizer against a plain reference: every point sampled with fieldValue, every
// edge tested one by one, every normal from fieldNormal, every cell and patch pair visited.
// The real polygonizer scans arrays of bits, skips runs of empty cells and asks for normals
// in batches; on a real surface its triangles must be the same floats in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "blob/case_table.h"
#include "blob/sima_bolb.h"
#include "blob_test_support.h"

using namespace blobtest;

namespace {

struct RefPoint {
    float value;
    Vec3 position;
    float crossing[3];  // x, y, z edge crossing coordinates
    Vec3 normal[3];
};

class ReferencePolygonizer {
public:
    ReferencePolygonizer(BolbBase& field, float iso) : f_(field), iso_(iso) {
        nx_ = field.pointsX;
        ny_ = field.pointsY;
        cx_ = field.cellsX;
        cy_ = field.cellsY;
        previous_.resize(size_t(nx_) * ny_);
        current_.resize(size_t(nx_) * ny_);
        previousCases_.assign(size_t(cx_) * cy_, 0);
        currentCases_.assign(size_t(cx_) * cy_, 0);
    }

    // Samples slice s; for s >= 1 returns the triangles of the slab that ends there.
    int patches = 0;  // crack patches emitted so far

    std::vector<BlobTriangle> step(int s) {
        std::swap(previous_, current_);
        const float z = float(s);
        for (int i = 0; i < ny_; ++i)
            for (int j = 0; j < nx_; ++j) {
                RefPoint& p = at(current_, j, i);
                p.position = Vec3{float(j) - f_.halfX, float(i) - f_.halfY, z};
                p.value = f_.fieldValue(p.position.x, p.position.y, z);
            }
        for (int i = 0; i < ny_; ++i)
            for (int j = 0; j < nx_; ++j) {
                RefPoint& p = at(current_, j, i);
                if (j < cx_) crossing(p, at(current_, j + 1, i), 0);
                if (i < cy_) crossing(p, at(current_, j, i + 1), 1);
            }
        if (s == 0) return {};
        for (int i = 0; i < ny_; ++i)
            for (int j = 0; j < nx_; ++j) crossing(at(previous_, j, i), at(current_, j, i), 2);
        return polygonize(s);
    }

private:
    RefPoint& at(std::vector<RefPoint>& slice, int j, int i) { return slice[size_t(i) * nx_ + j]; }
    bool below(const RefPoint& p) const { return std::signbit(p.value - iso_); }

    void crossing(RefPoint& p, const RefPoint& q, int axis) {
        if (below(p) == below(q)) return;
        const float d0 = p.value - iso_, d1 = q.value - iso_;
        const float t = d0 / (d0 - d1);
        Vec3 at = p.position;
        float* component = axis == 0 ? &at.x : axis == 1 ? &at.y : &at.z;
        *component += t;
        p.crossing[axis] = *component;
        f_.fieldNormal(at.x, at.y, at.z, &p.normal[axis]);
    }

    BlobVertex vertex(int j, int i, int edge) {
        static const int SOURCE[12][4] = {  // slice (0 previous), dj, di, axis
            {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 1},
            {1, 1, 0, 1}, {1, 0, 1, 0}, {0, 0, 0, 2}, {0, 1, 0, 2}, {0, 0, 1, 2}, {0, 1, 1, 2}};
        const int* s = SOURCE[edge];
        RefPoint& p = at(s[0] ? current_ : previous_, j + s[1], i + s[2]);
        BlobVertex v{p.position, p.normal[s[3]]};
        (s[3] == 0 ? v.position.x : s[3] == 1 ? v.position.y : v.position.z) = p.crossing[s[3]];
        return v;
    }

    void emit(std::vector<BlobTriangle>& out, int j, int i, int e0, int e1, int e2) {
        out.push_back(BlobTriangle{{vertex(j, i, e0), vertex(j, i, e1), vertex(j, i, e2)}});
    }

    std::vector<BlobTriangle> polygonize(int s) {
        std::swap(previousCases_, currentCases_);
        std::vector<BlobTriangle> out;
        const CaseTableEntry* table = caseTable();
        auto caseAt = [&](std::vector<uint8_t>& cases, int j, int i) -> uint8_t& { return cases[size_t(i) * cx_ + j]; };
        for (int i = 0; i < cy_; ++i)
            for (int j = 0; j < cx_; ++j) {
                int c = 0;
                for (int b = 0; b < 8; ++b)
                    c |= int(below(at(b & 4 ? current_ : previous_, j + (b & 1), i + (b >> 1 & 1)))) << b;
                caseAt(currentCases_, j, i) = uint8_t(c);
                for (int t = 0; t < 4 && table[c].triangle[t][0] >= 0; ++t)
                    emit(out, j, i, table[c].triangle[t][0], table[c].triangle[t][1], table[c].triangle[t][2]);
            }
        auto inList = [](const int (&pairs)[4][2], int lower, int upper) {
            for (const auto& p : pairs)
                if (p[0] == lower && p[1] == upper) return true;
            return false;
        };
        const int X[4][2] = {{0x7D, 0x14}, {0xD7, 0x41}, {0x28, 0xBE}, {0x82, 0xEB}};
        const int Y[4][2] = {{0x7B, 0x12}, {0xB7, 0x21}, {0x48, 0xDE}, {0x84, 0xED}};
        const int Z[4][2] = {{0x6F, 0x06}, {0x9F, 0x09}, {0x60, 0xF6}, {0x90, 0xF9}};
        for (int i = 0; i < cy_; ++i)
            for (int j = 0; j + 1 < cx_; ++j)
                if (inList(X, caseAt(currentCases_, j, i), caseAt(currentCases_, j + 1, i))) {
                    emit(out, j, i, 2, 6, 9);
                    emit(out, j, i, 2, 11, 6);
                    ++patches;
                }
        for (int i = 0; i + 1 < cy_; ++i)
            for (int j = 0; j < cx_; ++j)
                if (inList(Y, caseAt(currentCases_, j, i), caseAt(currentCases_, j, i + 1))) {
                    emit(out, j, i, 11, 10, 7);
                    emit(out, j, i, 11, 3, 10);
                    ++patches;
                }
        if (s > 1)
            for (int i = 0; i < cy_; ++i)
                for (int j = 0; j < cx_; ++j)
                    if (inList(Z, caseAt(previousCases_, j, i), caseAt(currentCases_, j, i))) {
                        emit(out, j, i, 0, 1, 3);
                        emit(out, j, i, 0, 3, 2);
                        ++patches;
                    }
        return out;
    }

    BolbBase& f_;
    float iso_;
    int nx_, ny_, cx_, cy_;
    std::vector<RefPoint> previous_, current_;
    std::vector<uint8_t> previousCases_, currentCases_;
};

// Steps a blob through `slices` slices with both layers (0.4 and secondIso) and checks
// every slab against two reference polygonizers. Returns the crack patches they emitted.
int expectSameAsReference(BolbBase& blob, int slices, float secondIso, const char* what) {
    const int capacity = 2 * 7 * blob.cellsX * blob.cellsY;
    std::vector<BlobTriangle> out(static_cast<size_t>(capacity));
    blob.sliceIndex = 0;
    blob.sampleSlice(0);
    blob.findSliceCrossings(0, 0.4f, 0);
    blob.findSliceCrossings(0, secondIso, 1);
    blob.sliceIndex = 1;
    ReferencePolygonizer outer(blob, 0.4f), inner(blob, secondIso);
    outer.step(0);
    inner.step(0);
    for (int slice = 1; slice < slices; ++slice) {
        const int n = blob.stepTwoLayers(out.data(), secondIso, capacity);
        std::vector<BlobTriangle> expected = outer.step(slice), second = inner.step(slice);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(n, int(expected.size())) << what << " slab " << slice;
        if (n != int(expected.size())) break;
        for (int t = 0; t < n; ++t) {
            if (!sameTriangles(&out[size_t(t)], &expected[size_t(t)], 1)) {
                ADD_FAILURE() << what << " slab " << slice << " triangle " << t;
                break;
            }
        }
    }
    return outer.patches + inner.patches;
}

// Five drifting sources on the 40-cell grid, as the two-shell scene builds them, at a few
// moments: large empty and full regions, smooth shells, normals from the batch path.
TEST(PolygonizerReference, SmoothShellsMatchThePlainAlgorithm) {
    SimaBolb* blob = new SimaBolb(40, 6.532f, 42.66702651977539f);
    for (int frame = 0; frame < 4; ++frame) {
        const float s = 2.3f * float(frame);
        for (int k = 0; k < 5; ++k) {
            const float a = s * (0.4f + 0.13f * float(k)) + 1.7f * float(k);
            blob->sources[k] = ParticlePosition{5.5f * std::sin(a), 4.5f * std::cos(1.3f * a),
                                                20.0f + 5.0f * std::sin(0.7f * a + float(k)), 0};
        }
        blob->sourceCount = 5;
        expectSameAsReference(*blob, 41, 0.5f + 0.07f * float(frame), "frame");
    }
    blob->destroy();
    delete blob;
}

// A rough field (pseudo-random values) reaches every case, the crack patches of all three
// passes and cells right at the grid's edges.
TEST(PolygonizerReference, RoughFieldMatchesThePlainAlgorithm) {
    GridField field(40, 40, 24, 0.0f);
    uint32_t state = 12345;
    for (int k = 0; k < 24; ++k)
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                state = state * 1664525u + 1013904223u;
                field.at(j, i, k) = float(state >> 8) * (1.0f / 16777216.0f);
            }
    EXPECT_GT(expectSameAsReference(field, 24, 0.6f, "rough"), 10);
}

}  // namespace
