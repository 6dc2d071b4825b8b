// The cut-polygon triangulator: coverage, side ids, inner edges, passes and capacities.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "solid/solid.h"

namespace {

using Contour = std::vector<Vec3>;

struct Result {
    std::vector<NewTriangle> triangles;
    std::vector<FaceNormal> normals;
    std::vector<CutEdge> edges;
    std::vector<int32_t> sides;
    int32_t made = 0;
    bool failed = false;
};

// Builds the polygon (refs 100 + k) and triangulates it with base id 10.
Result triangulate(const std::vector<Contour>& contours, CutPolygon& polygon, int32_t capacity = 256) {
    int32_t n = 0;
    for (const Contour& contour : contours) {
        for (const Vec3& p : contour) {
            polygon.elements[n] = static_cast<uint32_t>(n);
            polygon.positions[n] = p;
            polygon.refs[n] = 100 + n;
            ++n;
        }
        polygon.elements[n - 1] |= CONTOUR_END;
    }
    Result r;
    r.triangles.resize(256);
    r.normals.resize(256);
    r.edges.resize(256);
    r.sides.assign(n, -7);
    TriangulationTarget target{r.triangles.data(), r.normals.data(), 0, capacity, r.edges.data(), 0, 256,
                               r.sides.data(), false};
    r.made = triangulatePolygon(n, polygon, Vec3{0, 0, 1}, 5, 10, target);
    r.triangles.resize(target.triangleCount);
    r.normals.resize(target.triangleCount);
    r.edges.resize(target.edgeCount);
    r.failed = target.failed;
    return r;
}

float area(const CutPolygon& polygon, const NewTriangle& t) {
    const Vec3& a = polygon.positions[t.ref0 - 100];
    const Vec3& b = polygon.positions[t.ref1 - 100];
    const Vec3& c = polygon.positions[t.ref2 - 100];
    return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

bool holds(const NewTriangle& t, int32_t ref) { return t.ref0 == ref || t.ref1 == ref || t.ref2 == ref; }

// What every triangulation must satisfy: the triangles cover the given area, every side
// names a triangle of this call that holds both its ends, and every inner edge joins two
// different triangles that both hold it.
void checkTriangulation(const std::vector<Contour>& contours, const CutPolygon& polygon, const Result& r,
                        float expectedArea, int32_t expectedTriangles, int32_t expectedEdges) {
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.made, expectedTriangles);
    ASSERT_EQ(static_cast<int32_t>(r.triangles.size()), expectedTriangles);
    EXPECT_EQ(static_cast<int32_t>(r.edges.size()), expectedEdges);
    float total = 0.0f;
    for (size_t i = 0; i < r.triangles.size(); ++i) {
        const NewTriangle& t = r.triangles[i];
        EXPECT_EQ(t.tag, 5);
        EXPECT_EQ(r.normals[i].z, 1.0f);
        EXPECT_EQ(r.normals[i].w, 0.0f);
        EXPECT_TRUE(t.ref0 != t.ref1 && t.ref1 != t.ref2 && t.ref0 != t.ref2);
        const float a = area(polygon, t);
        EXPECT_GT(a, 1e-6f) << "triangle " << i << " is degenerate";
        total += a;
    }
    EXPECT_NEAR(total, expectedArea, 1e-5f);
    int32_t k = 0;
    for (const Contour& contour : contours) {
        const int32_t first = k;
        for (size_t i = 0; i < contour.size(); ++i, ++k) {
            const int32_t next = i + 1 == contour.size() ? first : k + 1;
            const int32_t id = r.sides[k];
            ASSERT_TRUE(id >= 10 && id < 10 + r.made) << "side " << k;
            EXPECT_TRUE(holds(r.triangles[id - 10], 100 + k) && holds(r.triangles[id - 10], 100 + next))
                << "side " << k << " names triangle " << id;
        }
    }
    // Every side of every triangle is a side of the polygon or one side of an inner edge.
    EXPECT_EQ(3 * r.made, k + 2 * static_cast<int32_t>(r.edges.size()));
    for (const CutEdge& e : r.edges) {
        ASSERT_TRUE(e.face0 >= 10 && e.face0 < 10 + r.made && e.face1 >= 10 && e.face1 < 10 + r.made);
        EXPECT_NE(e.face0, e.face1);
        EXPECT_TRUE(holds(r.triangles[e.face0 - 10], e.from) && holds(r.triangles[e.face0 - 10], e.to));
        EXPECT_TRUE(holds(r.triangles[e.face1 - 10], e.from) && holds(r.triangles[e.face1 - 10], e.to));
    }
}

TEST(TriangulatePolygon, ConvexQuadrilateral) {
    const std::vector<Contour> contours = {{{0, 0, 0}, {1, 0, 0}, {1.2f, 1, 0}, {0, 1, 0}}};
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon);
    checkTriangulation(contours, polygon, r, 1.1f, 2, 1);
}

TEST(TriangulatePolygon, ConcaveLShape) {
    const std::vector<Contour> contours = {{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}};
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon);
    checkTriangulation(contours, polygon, r, 3.0f, 4, 3);
}

TEST(TriangulatePolygon, SquareWithSquareHole) {
    // The hole runs the other way round. The bridge into it is made as two sides that both
    // start empty; it is joined into one inner edge like every diagonal: 8 triangles over
    // 8 sides and 8 inner edges.
    const std::vector<Contour> contours = {
        {{0, 0, 0}, {4, 0.1f, 0}, {4, 4, 0}, {0, 4, 0}},
        {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
    };
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon);
    checkTriangulation(contours, polygon, r, 15.8f - 4.0f, 8, 8);
    for (const NewTriangle& t : r.triangles) {
        const Vec3& a = polygon.positions[t.ref0 - 100];
        const Vec3& b = polygon.positions[t.ref1 - 100];
        const Vec3& c = polygon.positions[t.ref2 - 100];
        const float cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
        EXPECT_FALSE(cx > 1 && cx < 3 && cy > 1 && cy < 3) << "a triangle lies in the hole";
    }
}

// A face of a cube's side (normal +x) pierced by a corner of a turned box, fed as the
// difference feeds it: the hole's loop first (three of its points on one line), then the
// face's corners. After two ears, the hole point nearest on the sweep inside the next ear
// lies behind a side of the hole; a diagonal to it would cross that side and fill the hole.
TEST(TriangulatePolygon, HoleVertexHiddenBehindAHoleSideIsNoDiagonal) {
    const Vec3 points[7] = {{1, -0.3557069f, -0.06578276f}, {1, -0.4690432f, -0.04782268f},
                            {1, -0.6061525f, -0.02609529f}, {1, -0.4804833f, -0.1955348f},
                            {1, -1, -1},                    {1, -1, 1},
                            {1, 1, 1}};
    CutPolygon polygon;
    for (int k = 0; k < 7; ++k) {
        polygon.elements[k] = static_cast<uint32_t>(k) | (k == 3 || k == 6 ? CONTOUR_END : 0u);
        polygon.positions[k] = points[k];
        polygon.refs[k] = k;
    }
    NewTriangle triangles[32];
    FaceNormal normals[32];
    CutEdge edges[64];
    int32_t sides[7];
    TriangulationTarget target{triangles, normals, 0, 32, edges, 0, 64, sides, false};
    const int32_t made = triangulatePolygon(7, polygon, Vec3{1, 0, 0}, 0, 0, target);
    ASSERT_FALSE(target.failed);
    // A triangle with a hole: 3 + 4 sides, 7 triangles, every one of them in the ring.
    ASSERT_EQ(made, 7);
    auto yz = [&](int32_t ref, float& y, float& z) { y = points[ref].y, z = points[ref].z; };
    auto shoelace = [&](int from, int count) {
        float sum = 0;
        for (int k = 0; k < count; ++k) {
            const Vec3 &p = points[from + k], &q = points[from + (k + 1) % count];
            sum += p.y * q.z - q.y * p.z;
        }
        return 0.5f * std::fabs(sum);
    };
    float total = 0;
    for (int32_t t = 0; t < made; ++t) {
        float ay, az, by, bz, cy, cz;
        yz(triangles[t].ref0, ay, az), yz(triangles[t].ref1, by, bz), yz(triangles[t].ref2, cy, cz);
        total += 0.5f * std::fabs((by - ay) * (cz - az) - (bz - az) * (cy - ay));
        EXPECT_FALSE(triangles[t].ref0 < 4 && triangles[t].ref1 < 4 && triangles[t].ref2 < 4)
            << "triangle " << t << " lies in the hole";
    }
    EXPECT_NEAR(total, shoelace(4, 3) - shoelace(0, 4), 1e-5f);
    EXPECT_EQ(3 * made, 7 + 2 * target.edgeCount);  // every inner side is an inner edge
}

TEST(TriangulatePolygon, SeparateTrianglesInTwoPasses) {
    // The sweep runs from vertex 1 to vertex 0 (towards -x): the right triangle comes first.
    const std::vector<Contour> contours = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
    };
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon);
    checkTriangulation(contours, polygon, r, 1.0f, 2, 0);
    EXPECT_TRUE(holds(r.triangles[0], 103) && holds(r.triangles[0], 104) && holds(r.triangles[0], 105));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.sides[k], 11);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(r.sides[k], 10);
}

TEST(TriangulatePolygon, FullOutputStopsAtItsCapacity) {
    const std::vector<Contour> contours = {{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}};
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon, 2);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.triangles.size(), 2u);
}

TEST(TriangulatePolygon, DegenerateContourIsRefused) {
    const std::vector<Contour> contours = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{5, 5, 0}, {6, 5, 0}}};
    CutPolygon polygon;
    const Result r = triangulate(contours, polygon);
    EXPECT_TRUE(r.failed);
}

}  // namespace
