#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blob/bolb_base.h"
#include "blob/case_table.h"
#include "blob_test_support.h"

using namespace blobtest;

namespace {

constexpr float ISO = 0.5f;
constexpr float BELOW = 0.0f;
constexpr float ABOVE = 1.0f;

int tableTriangles(int caseIndex) { return caseTriangleCount(caseTable()[caseIndex]); }

// Sets the eight corners of cell (j, i) of the slab that ends at slice k from a case byte.
// Returns false when a corner shared with an earlier cell disagrees.
bool setCell(GridField& field, std::vector<int8_t>& set, int j, int i, int k, int caseIndex) {
    for (int b = 0; b < 8; ++b) {
        int pj = j + (b & 1), pi = i + (b >> 1 & 1), pk = k - 1 + (b >> 2 & 1);
        int below = caseIndex >> b & 1;
        size_t id = (size_t(pk) * field.pointsY + pi) * field.pointsX + pj;
        if (set[id] >= 0 && set[id] != below) return false;
        set[id] = int8_t(below);
        field.at(pj, pi, pk) = below ? BELOW : ABOVE;
    }
    return true;
}

TEST(Polygonizer, UniformFieldGivesNoTriangles) {
    for (float fill : {BELOW, ABOVE}) {
        GridField field(3, 3, 4, fill);
        auto slabs = polygonizeSlices(field, ISO, 3);
        for (const auto& slab : slabs) EXPECT_TRUE(slab.empty()) << "fill " << fill;
        const uint8_t expected = fill == BELOW ? 255 : 0;
        for (int c = 0; c < 9; ++c) EXPECT_EQ(field.layers[0].currentCases[c], expected);
        EXPECT_EQ(field.normalCalls, 0);
    }
}

TEST(Polygonizer, ValueEqualToIsoCountsAsNotBelow) {
    // Corner 0 of the single cell sits exactly on the level.
    GridField allOthersAbove(1, 1, 2, ABOVE);
    allOthersAbove.at(0, 0, 0) = ISO;
    EXPECT_TRUE(polygonizeSlices(allOthersAbove, ISO, 1)[0].empty());
    EXPECT_EQ(allOthersAbove.layers[0].currentCases[0], 0x00);

    GridField allOthersBelow(1, 1, 2, BELOW);
    allOthersBelow.at(0, 0, 0) = ISO;
    auto slab = polygonizeSlices(allOthersBelow, ISO, 1)[0];
    EXPECT_EQ(allOthersBelow.layers[0].currentCases[0], 0xFE);
    ASSERT_EQ(slab.size(), 1u);
    // The crossings on the three edges at corner 0 lie on the corner itself (t = 0).
    for (const BlobVertex& v : slab[0].vertex) {
        EXPECT_EQ(v.position.x, -0.5f);
        EXPECT_EQ(v.position.y, -0.5f);
        EXPECT_EQ(v.position.z, 0.0f);
    }
}

TEST(Polygonizer, SamplesEachPointOnceAndTakesOneNormalPerCrossing) {
    // A single point below the level in the middle slice: it has six crossing edges.
    GridField field(2, 2, 3, ABOVE);
    field.at(1, 1, 1) = BELOW;
    auto slabs = polygonizeSlices(field, ISO, 2);
    EXPECT_EQ(field.valueCalls, 3 * 9);
    EXPECT_EQ(field.normalCalls, 6);
    // Eight cells touch the point, each cutting it off with one triangle.
    EXPECT_EQ(slabs[0].size() + slabs[1].size(), 8u);
}

// Pairs of neighbouring cells that resolve their shared face differently and that the
// program patches. Each is built for real and must give the two table entries plus two
// patch triangles, and leave no hole: every triangle edge lying in the shared face is
// used by exactly two triangles.
struct PatchCase {
    char axis;
    int lower, upper;
};
const PatchCase PATCH_CASES[] = {
    {'x', 0x7D, 0x14}, {'x', 0xD7, 0x41}, {'x', 0x28, 0xBE}, {'x', 0x82, 0xEB},
    {'y', 0x7B, 0x12}, {'y', 0xB7, 0x21}, {'y', 0x48, 0xDE}, {'y', 0x84, 0xED},
    {'z', 0x6F, 0x06}, {'z', 0x9F, 0x09}, {'z', 0x60, 0xF6}, {'z', 0x90, 0xF9},
};

TEST(Polygonizer, PatchedPairsGiveTwoExtraTrianglesAndNoHole) {
    for (const PatchCase& p : PATCH_CASES) {
        SCOPED_TRACE(testing::Message() << p.axis << " pair " << std::hex << p.lower << "," << p.upper);
        const int cellsX = p.axis == 'x' ? 2 : 1, cellsY = p.axis == 'y' ? 2 : 1;
        const int slabs = p.axis == 'z' ? 2 : 1;
        GridField field(cellsX, cellsY, slabs + 1, ABOVE);
        std::vector<int8_t> set(size_t(field.pointsX) * field.pointsY * (slabs + 1), -1);
        ASSERT_TRUE(setCell(field, set, 0, 0, 1, p.lower));
        ASSERT_TRUE(setCell(field, set, p.axis == 'x', p.axis == 'y', 1 + (p.axis == 'z'), p.upper));

        std::vector<BlobTriangle> all;
        for (const auto& slab : polygonizeSlices(field, ISO, slabs)) all.insert(all.end(), slab.begin(), slab.end());
        EXPECT_EQ(int(all.size()), tableTriangles(p.lower) + tableTriangles(p.upper) + 2);

        // The shared face lies in the plane x = 0, y = 0 or z = 1 of the grid.
        int inFace = 0;
        for (const auto& [edge, count] : edgeUse(all)) {
            auto coordinate = [&](const Point& q) {
                return p.axis == 'x' ? std::get<0>(q) : p.axis == 'y' ? std::get<1>(q) : std::get<2>(q);
            };
            const float plane = p.axis == 'z' ? 1.0f : 0.0f;
            if (coordinate(edge.first) != plane || coordinate(edge.second) != plane) continue;
            ++inFace;
            EXPECT_EQ(count, 2);
        }
        EXPECT_EQ(inFace, 5);  // the quadrilateral's four sides and its diagonal
    }
}

TEST(Polygonizer, SevenDAndFourteenSideBySideGiveSixTriangles) {
    GridField field(2, 1, 2, ABOVE);
    std::vector<int8_t> set(size_t(field.pointsX) * field.pointsY * 2, -1);
    ASSERT_TRUE(setCell(field, set, 0, 0, 1, 0x7D));
    ASSERT_TRUE(setCell(field, set, 1, 0, 1, 0x14));
    auto slab = polygonizeSlices(field, ISO, 1)[0];
    ASSERT_EQ(slab.size(), 6u);
    // The last two are the patch over the face x = 0, after the cell pass.
    for (int t = 4; t < 6; ++t)
        for (const BlobVertex& v : slab[t].vertex) EXPECT_EQ(v.position.x, 0.0f);
}

TEST(Polygonizer, MismatchedPairOutsideThePatchListKeepsItsHole) {
    // 7D joins the two below corners of its face x = 0; 16 (14 plus a corner away from the
    // face) separates them, and the pair is not in the patch list.
    GridField field(2, 1, 2, ABOVE);
    std::vector<int8_t> set(size_t(field.pointsX) * field.pointsY * 2, -1);
    ASSERT_TRUE(setCell(field, set, 0, 0, 1, 0x7D));
    ASSERT_TRUE(setCell(field, set, 1, 0, 1, 0x16));
    auto slab = polygonizeSlices(field, ISO, 1)[0];
    EXPECT_EQ(int(slab.size()), tableTriangles(0x7D) + tableTriangles(0x16));
    int open = 0;
    for (const auto& [edge, count] : edgeUse(slab))
        if (std::get<0>(edge.first) == 0.0f && std::get<0>(edge.second) == 0.0f) open += count == 1;
    EXPECT_EQ(open, 4);  // the quadrilateral's four sides, each used once
}

TEST(Polygonizer, ZPatchPassIsSkippedForTheFirstSlab) {
    // Slices 0 and 1 give a slab of case 6F, slices 1 and 2 a slab of case 06.
    GridField field(1, 1, 3, ABOVE);
    std::vector<int8_t> set(size_t(field.pointsX) * field.pointsY * 3, -1);
    ASSERT_TRUE(setCell(field, set, 0, 0, 1, 0x6F));
    ASSERT_TRUE(setCell(field, set, 0, 0, 2, 0x06));

    auto slabs = polygonizeSlices(field, ISO, 2);
    ASSERT_EQ(int(slabs[1].size()), tableTriangles(0x06) + 2);  // patched against slab 1

    // Restart the surface at slice 1: its first slab is again case 06, and the case bytes
    // still hold the 6F of the old surface's first slab, but there is no slab before it.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 2; ++k) field.at(j, i, k) = field.at(j, i, k + 1);
    // Arrange the case bytes so that the restarted first slab meets the old 6F as its
    // "slab before" (polygonizeSlab swaps the two halves first).
    field.layers[0].previousCases[0] = 0x6F;
    std::swap(field.layers[0].currentCases, field.layers[0].previousCases);
    auto restarted = polygonizeSlices(field, ISO, 1);
    EXPECT_EQ(field.layers[0].previousCases[0], 0x6F);
    EXPECT_EQ(field.layers[0].currentCases[0], 0x06);
    EXPECT_EQ(int(restarted[0].size()), tableTriangles(0x06));
}

// A smooth field for the layer and budget tests: two overlapping metaballs.
class TwoBalls final : public BolbBase {
public:
    TwoBalls() : BolbBase(12, 12) {}
    ~TwoBalls() { destroy(); }
    float fieldValue(float x, float y, float z) override {
        float a = x - 1.2f, b = y + 0.7f, c = z - 5.3f;
        float d = x + 2.1f, e = y - 1.4f, f = z - 6.6f;
        return 0.5f * (9.0f / (a * a + b * b + c * c + 9.0f) + 9.0f / (d * d + e * e + f * f + 9.0f));
    }
    void fieldNormal(float x, float y, float z, Vec3* out) override {
        Vec3 g{x, y + 0.25f, z - 6.0f};
        *out = normalize(g);
    }
};

TEST(Polygonizer, SecondLayerAtTheFirstLayersLevelGivesIdenticalLists) {
    TwoBalls blob;
    blob.sliceIndex = 0;
    blob.sampleSlice(0);
    blob.findSliceCrossings(0, 0.4f, 0);
    blob.findSliceCrossings(0, 0.4f, 1);
    blob.sliceIndex = 1;
    const int budget = 13 * 13 * 2;
    std::vector<BlobTriangle> out(budget);
    int total = 0;
    for (int s = 1; s <= 12; ++s) {
        int n = blob.stepTwoLayers(out.data(), 0.4f, budget);
        ASSERT_EQ(n % 2, 0) << "slab " << s;
        EXPECT_TRUE(sameTriangles(out.data(), out.data() + n / 2, n / 2)) << "slab " << s;
        total += n;
    }
    EXPECT_EQ(blob.sliceIndex, 13);
    EXPECT_GT(total, 100);
}

TEST(Polygonizer, NeverWritesPastTheCapacityAndCountsWhatItDrops) {
    TwoBalls full, clipped;
    const int slabs = 12;
    auto reference = polygonizeSlices(full, 0.4f, slabs);
    // The same surface with room for half of each slab, in a buffer with guard bytes.
    clipped.sliceIndex = 0;
    clipped.sampleSlice(0);
    clipped.findSliceCrossings(0, 0.4f, 0);
    clipped.sliceIndex = 1;
    int dropped = 0;
    for (int n = 0; n < slabs; ++n) {
        const int s = clipped.sliceIndex;
        clipped.sampleSlice(s);
        clipped.findSliceCrossings(s, 0.4f, 0);
        clipped.findSlabCrossings(s, 0.4f, 0);
        const int capacity = int(reference[n].size()) / 2;
        std::vector<BlobTriangle> buffer(capacity + 4);
        std::memset(buffer.data(), 0xA5, sizeof(BlobTriangle) * buffer.size());
        const int written = clipped.polygonizeSlab(0.4f, 0, buffer.data(), capacity);
        clipped.sliceIndex += 1;
        EXPECT_EQ(written, capacity);
        EXPECT_TRUE(sameTriangles(buffer.data(), reference[n].data(), written)) << "slab " << n;
        const unsigned char* guard = reinterpret_cast<const unsigned char*>(buffer.data() + capacity);
        for (size_t b = 0; b < 4 * sizeof(BlobTriangle); ++b) ASSERT_EQ(guard[b], 0xA5) << "slab " << n;
        dropped += int(reference[n].size()) - capacity;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(clipped.droppedTriangles, dropped);
    EXPECT_EQ(full.droppedTriangles, 0);
}

}  // namespace
