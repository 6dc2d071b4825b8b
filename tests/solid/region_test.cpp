// Region marking: a flood fill over faces across edges and seams, stopped by marks.
#include <gtest/gtest.h>

#include "solid/solid.h"

namespace {

int32_t countMarked(const Mesh& m, int32_t mark) {
    int32_t count = 0;
    for (int32_t f = 0; f < m.faceCount; ++f) count += (m.faces[f].marks & mark) ? 1 : 0;
    return count;
}

TEST(MarkRegion, ClosedMeshIsMarkedWholeAcrossSeams) {
    // The sphere's halves meet only through the seams of their equators.
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, 0}, 1.0f, 12, 5};
    Mesh m(&p, Sphere);
    markRegionFromEdge(m, 0);
    EXPECT_EQ(countMarked(m, MARK_KEEP), m.faceCount);
    EXPECT_EQ(countMarked(m, MARK_CUT), 0);
}

TEST(MarkRegion, DeepRegionNeedsNoCallStack) {
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, 0}, 1.0f, 400, 200};  // 319,200 faces
    Mesh m(&p, Sphere);
    markRegionFromFace(m, m.faceCount - 1);
    EXPECT_EQ(countMarked(m, MARK_KEEP), m.faceCount);
}

TEST(MarkRegion, CutFacesFenceTheRegion) {
    const int32_t W = 8, H = 3;
    PrimitiveParams p{};
    p.axial = AxialParams{{0, 0, 0}, 1.0f, 1.0f, 2.0f, 0, 0, W, H, 0};
    Mesh m(&p, Cylinder);
    // The wall's middle row of quads is cut: the top disc and top row form one region.
    for (int32_t f = 2 * W; f < 4 * W; ++f) m.faces[f].marks |= MARK_CUT;
    const int32_t topSpoke = m.edgeCount - 1;
    markRegionFromEdge(m, topSpoke);
    EXPECT_EQ(countMarked(m, MARK_KEEP), W + 2 * W);
    for (int32_t f = 0; f < 2 * W; ++f) EXPECT_EQ(m.faces[f].marks & MARK_KEEP, 0) << "bottom row face " << f;
    for (int32_t f = 4 * W; f < 6 * W; ++f) EXPECT_NE(m.faces[f].marks & MARK_KEEP, 0) << "top row face " << f;

    // From an edge between two cut faces nothing is marked.
    Mesh fresh(&p, Cylinder);
    const Edge& diagonal = fresh.edges[fresh.edgeCount - 4 * W - W * H];  // first diagonal of the wall
    fresh.faces[diagonal.face0].marks |= MARK_CUT;
    fresh.faces[diagonal.face1].marks |= MARK_CUT;
    markRegionFromEdge(fresh, fresh.edgeCount - 4 * W - W * H);
    EXPECT_EQ(countMarked(fresh, MARK_KEEP), 0);
}

}  // namespace
