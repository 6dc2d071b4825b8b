// The five primitive generators: element counts, connectivity invariants, seams, ranges,
// and the geometry the blocks promise.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/mesh.h"

namespace {

// Tests the shape generators by building meshes from small parameter records and examining the
// resulting arrays. The helpers fill a PrimitiveParams for one family of shapes, and the Mesh
// constructor turns it into vertices, faces, edges, seams and material ranges. Tables of cases
// cover counts, refused input, connectivity and winding across the shapes, while later tests pin
// the vertex layout and geometry of single generators. The connectivity check first validates
// indices and then uses them to look up positions, so its order matters.
PrimitiveParams sphere(float radius, int32_t slices, int32_t rings, Vec3 center = {0, 0, 0}) {
    PrimitiveParams p{};
    p.sphere = SphereParams{center, radius, slices, rings};
    return p;
}

// Cylinder, tube and capsule share this record. The argument order differs from AxialParams: t0
// and t1 come after the counts here so that they can be defaulted, but before the counts in the
// record.
PrimitiveParams axial(float r0, float r1, float h, int32_t slices, int32_t stacks, int32_t capRings = 1,
                      float t0 = 0.0f, float t1 = 0.0f, Vec3 center = {0, 0, 0}) {
    PrimitiveParams p{};
    p.axial = AxialParams{center, r0, r1, h, t0, t1, slices, stacks, capRings};
    return p;
}

PrimitiveParams box(Vec3 half, int32_t a, int32_t b, int32_t c, Vec3 center = {0, 0, 0}) {
    PrimitiveParams p{};
    p.box = BoxParams{center, half, {a, b, c}};
    return p;
}

struct Counts {
    int32_t vertices, faces, edges, seams;
};

// The name is passed to SCOPED_TRACE, so a failure inside the shared loop tells which row of the
// table it came from.
struct CountCase {
    const char* name;
    PrimitiveParams params;
    PrimitiveType type;
    Counts expected;
};

TEST(PrimitiveCounts, MatchTheFormulas) {
    // A sphere has 2(WH+1) vertices, 2W(2H-1) faces, 2W(3H-1) edges and W seams; 55 by 41 gives
    // 4512, 8910, 13420 and 55. A cylinder has (W+1)(H+1)+2(W+1) vertices, 2WH+2W faces and 2W+H
    // seams; 11 by 31 gives 408, 704 and 53.
    const CountCase cases[] = {
        {"sphere 55x41", sphere(47.0f, 55, 41), Sphere, {4512, 8910, 13420, 55}},
        {"cylinder 11x31", axial(1.63f, 1.63f, 39.73f, 11, 31), Cylinder, {408, 704, 1109, 53}},
        {"cylinder 27x7", axial(5.47f, 5.47f, 40.0f, 27, 7), Cylinder, {280, 432, 709, 61}},
        {"box 1x1x1", box({1, 1, 1}, 1, 1, 1), Box, {24, 12, 30, 12}},
        // 2(W+1)(H+1)+4W, 4W(H+1), 2[(W+1)H+(2H+1)W]+8W, 2H+4W with W=5, H=2
        {"tube 5x2", axial(1.0f, 0.5f, 2.0f, 5, 2, 1, 0.2f, 0.3f), Tube, {56, 60, 114, 24}},
        // (W+1)(H+1)+2(WR+1), W(2H+4R-2), (W+1)H+W(2H+6R-1), H+2W with W=6, H=2, R=3
        {"capsule 6x2x3", axial(1.0f, 0.0f, 2.0f, 6, 2, 3), Capsule, {59, 84, 140, 14}},
        // 2[(A+1)(B+1)+(A+1)(C+1)+(B+1)(C+1)], 4(AB+AC+BC), 4(A+B+C) with (2, 3, 4)
        {"box 2x3x4", box({1, 2, 3}, 2, 3, 4), Box, {94, 104, 192, 36}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m(&c.params, c.type);
        EXPECT_EQ(m.vertexCount, c.expected.vertices);
        EXPECT_EQ(m.faceCount, c.expected.faces);
        EXPECT_EQ(m.edgeCount, c.expected.edges);
        EXPECT_EQ(m.seamCount, c.expected.seams);
        EXPECT_EQ(m.frameCount, 1);
    }
}

// A zero or negative subdivision count, an unknown type or a size beyond the index range must
// yield the same state as Empty, with null arrays and no partial allocation. The capsule also
// needs at least one cap ring.
TEST(PrimitiveCounts, RefusedDescriptionsLeaveTheMeshEmpty) {
    const std::pair<PrimitiveParams, PrimitiveType> cases[] = {
        {sphere(1.0f, 0, 4), Sphere},          {sphere(1.0f, 8, 0), Sphere},
        {sphere(1.0f, -3, 4), Sphere},         {axial(1, 1, 1, 0, 3), Cylinder},
        {axial(1, 1, 1, 8, 0), Cylinder},      {axial(1, 1, 1, 8, 0), Tube},
        {axial(1, 1, 1, 8, 2, 0), Capsule},    {box({1, 1, 1}, 1, 0, 1), Box},
        {sphere(1.0f, 1 << 20, 1 << 20), Sphere},  // too many elements to index
        {sphere(1.0f, 8, 4), Empty},           {sphere(1.0f, 8, 4), static_cast<PrimitiveType>(9)},
    };
    for (const auto& c : cases) {
        Mesh m(&c.first, c.second);
        EXPECT_EQ(m.vertexCount + m.faceCount + m.edgeCount + m.seamCount, 0);
        EXPECT_EQ(m.frameCount + m.materialCount, 0);
        EXPECT_EQ(m.vertices, nullptr);
        EXPECT_EQ(m.faces, nullptr);
        EXPECT_EQ(m.materials, nullptr);
    }
}

bool faceHas(const Face& f, int32_t v) { return f.a == v || f.b == v || f.c == v; }

// The tolerance is absolute and applied per coordinate. Duplicated vertices may differ by
// rounding, and near 40 neighbouring floats are already about 4e-6 apart, so much larger shapes
// would not fit this limit.
bool samePosition(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

struct InvariantCase {
    std::string name;
    PrimitiveParams params;
    PrimitiveType type;
};

// Connectivity every generated mesh must have for the normals and the boolean difference.
void checkInvariants(const Mesh& m) {
    // An assertion that fails here ends the check for this mesh, which keeps the later steps from
    // indexing arrays with bad values.
    ASSERT_GT(m.faceCount, 0);
    for (int32_t i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[i];
        ASSERT_TRUE(f.a >= 0 && f.a < m.vertexCount && f.b >= 0 && f.b < m.vertexCount && f.c >= 0 &&
                    f.c < m.vertexCount)
            << "face " << i;
        EXPECT_EQ(f.marks, 0);
        EXPECT_EQ(m.faceNormals[i].w, 0.0f);
    }
    // Every side of every face is covered by exactly one edge, and each edge names faces
    // that hold both of its endpoints.
    std::map<std::pair<int32_t, int32_t>, int> sides;
    for (int32_t i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[i];
        const int32_t v[3] = {f.a, f.b, f.c};
        for (int k = 0; k < 3; ++k) {
            // Sorting the two ends makes the key independent of direction, so a side shared by two
            // triangles gets one entry although each walks it the opposite way.
            auto key = std::minmax(v[k], v[(k + 1) % 3]);
            sides[{key.first, key.second}] = 0;
        }
    }
    for (int32_t i = 0; i < m.edgeCount; ++i) {
        const Edge& e = m.edges[i];
        ASSERT_TRUE(e.face0 >= 0 && e.face0 < m.faceCount) << "edge " << i;
        EXPECT_TRUE(faceHas(m.faces[e.face0], e.from) && faceHas(m.faces[e.face0], e.to)) << "edge " << i;
        if (e.face1 != -1) {
            ASSERT_TRUE(e.face1 >= 0 && e.face1 < m.faceCount) << "edge " << i;
            EXPECT_NE(e.face1, e.face0);
            EXPECT_TRUE(faceHas(m.faces[e.face1], e.from) && faceHas(m.faces[e.face1], e.to)) << "edge " << i;
        }
        auto key = std::minmax(e.from, e.to);
        auto found = sides.find({key.first, key.second});
        ASSERT_NE(found, sides.end()) << "edge " << i << " is no face side";
        // Sides start at zero and each edge adds one. A missing edge therefore leaves 0 and a
        // duplicate leaves 2, and both fail the check below.
        ++found->second;
    }
    // One side of the 1x1x1 box has two triangles with five distinct sides, so its six sides
    // account for the 30 edges in the count table.
    for (const auto& side : sides) EXPECT_EQ(side.second, 1) << side.first.first << "-" << side.first.second;
    EXPECT_EQ(static_cast<int32_t>(sides.size()), m.edgeCount);

    // An edge bordering one face is continued by a seam; seam edges coincide end by end.
    std::map<int32_t, int> seamed;
    for (int32_t i = 0; i < m.seamCount; ++i) {
        // The smooth flag sits in the edge field, so that index is masked; partner is a plain
        // index and is used as it is.
        const int32_t a = m.seams[i].edge & INDEX_MASK, b = m.seams[i].partner;
        EXPECT_EQ(m.seams[i].edge & 0x40000000, 0);
        ASSERT_TRUE(a < m.edgeCount && b >= 0 && b < m.edgeCount);
        const Edge& ea = m.edges[a];
        const Edge& eb = m.edges[b];
        // Start is compared with start and end with end, so partner edges must run in the same
        // direction. Code that maps a vertex across a seam relies on this pairing.
        EXPECT_TRUE(samePosition(m.vertices[ea.from].position, m.vertices[eb.from].position)) << "seam " << i;
        EXPECT_TRUE(samePosition(m.vertices[ea.to].position, m.vertices[eb.to].position)) << "seam " << i;
        // The positions coincide but the vertices must be distinct, since each side of a seam
        // keeps its own copy.
        EXPECT_NE(ea.from, eb.from);
        ++seamed[a];
        ++seamed[b];
    }
    for (int32_t i = 0; i < m.edgeCount; ++i)
        if (m.edges[i].face1 == -1) {
            // Looking up an edge that no seam named inserts 0, so an unseamed border fails as
            // surely as one seamed twice. In the 1x1x1 box, 24 border edges pair up into 12 seams.
            EXPECT_EQ(seamed[i], 1) << "border edge " << i;
        }

    // Ranges are exclusive ends: monotonic, ending at the counts.
    ASSERT_GT(m.materialCount, 0);
    for (int32_t k = 0; k < m.materialCount; ++k) {
        const int32_t before = k == 0 ? 0 : 1;
        // The first range is compared with 0 because it has no predecessor; k - 1 is evaluated
        // only from the second material on.
        EXPECT_GE(m.materialFaceEnds[k], before == 0 ? 0 : m.materialFaceEnds[k - 1]);
        EXPECT_GE(m.materialVertexEnds[k], before == 0 ? 0 : m.materialVertexEnds[k - 1]);
        EXPECT_GE(m.materialEdgeEnds[k], before == 0 ? 0 : m.materialEdgeEnds[k - 1]);
        ASSERT_EQ(m.materials[k]->tagCount, 1);
        EXPECT_EQ(m.materials[k]->tags[0].key, TAG_PART);
        // The part tag equals the position of the material, which lets later code recognise a part
        // after meshes have been merged.
        EXPECT_EQ(m.materials[k]->tags[0].value, k);
    }
    EXPECT_EQ(m.materialFaceEnds[m.materialCount - 1], m.faceCount);
    EXPECT_EQ(m.materialVertexEnds[m.materialCount - 1], m.vertexCount);
    EXPECT_EQ(m.materialEdgeEnds[m.materialCount - 1], m.edgeCount);
    EXPECT_EQ(m.frameFaceEnds[0], m.faceCount);

    // Each material's faces use only that material's vertices.
    int32_t firstFace = 0, firstVertex = 0;
    // Walks the ranges in step: the end of one material is the start of the next, for faces and
    // vertices together.
    for (int32_t k = 0; k < m.materialCount; ++k) {
        for (int32_t i = firstFace; i < m.materialFaceEnds[k]; ++i) {
            const Face& f = m.faces[i];
            for (int32_t v : {f.a, f.b, f.c})
                EXPECT_TRUE(v >= firstVertex && v < m.materialVertexEnds[k]) << "face " << i << " material " << k;
        }
        firstFace = m.materialFaceEnds[k];
        firstVertex = m.materialVertexEnds[k];
    }
}

TEST(PrimitiveInvariants, HoldForEveryPrimitive) {
    // The table includes minimal subdivisions such as 3x1, where wrap-around indices are most
    // easily confused, and off-origin centres.
    const InvariantCase cases[] = {
        {"sphere 55x41", sphere(47.0f, 55, 41, {0, 0, -40}), Sphere},
        {"sphere 3x1", sphere(1.0f, 3, 1), Sphere},
        {"sphere 7x4", sphere(2.0f, 7, 4, {1, 2, 3}), Sphere},
        {"cylinder 11x31", axial(1.63f, 1.63f, 39.73f, 11, 31, 1, 0, 0, {0.01f, 0.02f, -0.04f}), Cylinder},
        {"cone 5x1", axial(2.0f, 0.5f, 3.0f, 5, 1), Cylinder},
        {"cylinder 3x2", axial(1.0f, 1.0f, 1.0f, 3, 2), Cylinder},
        {"box 1x1x1", box({1, 1, 1}, 1, 1, 1), Box},
        {"box 2x3x4", box({1, 2, 3}, 2, 3, 4, {0.5f, -1, 2}), Box},
        {"tube 5x2", axial(1.0f, 0.5f, 2.0f, 5, 2, 1, 0.2f, 0.3f), Tube},
        {"tube 3x1", axial(1.0f, 1.0f, 1.0f, 3, 1, 1, 0.5f, 0.5f), Tube},
        {"capsule 6x2x3", axial(1.0f, 0.0f, 2.0f, 6, 2, 3), Capsule},
        {"capsule 4x1x1", axial(0.5f, 0.0f, 1.0f, 4, 1, 1), Capsule},
    };
    for (const InvariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m(&c.params, c.type);
        checkInvariants(m);
    }
}

// Cross product of the two sides leaving the first corner. Its length is twice the area of the
// triangle, and callers use just its direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
Vec3 windingNormal(const Mesh& m, int32_t face) {
    const Vec3& A = m.vertices[m.faces[face].a].position;
    const Vec3& B = m.vertices[m.faces[face].b].position;
    const Vec3& C = m.vertices[m.faces[face].c].position;
    const Vec3 e1{B.x - A.x, B.y - A.y, B.z - A.z}, e2{C.x - A.x, C.y - A.y, C.z - A.z};
    return Vec3{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

// Whether each material's triangles run with (+1) or against (-1) their stored normals.
TEST(PrimitiveInvariants, WindingAgainstStoredNormalsPerMaterial) {
    struct Case {
        const char* name;
        PrimitiveParams params;
        PrimitiveType type;
        // One entry per material in range order. Where it is -1, the corners run clockwise seen
        // from the side the stored normal points to. computeFaceNormals takes its direction from
        // the corner order, so recomputing would turn those normals round.
        std::vector<int> sign;
    };
    const Case cases[] = {
        {"sphere", sphere(2.0f, 9, 4), Sphere, {+1, -1}},
        {"cylinder", axial(1.0f, 0.6f, 2.0f, 7, 3), Cylinder, {+1, -1, +1}},
        {"box", box({1, 2, 3}, 2, 1, 3), Box, {-1, -1, -1, -1, -1, -1}},
        {"tube", axial(1.0f, 0.8f, 2.0f, 7, 2, 1, 0.3f, 0.2f), Tube, {-1, +1, +1, -1}},
        {"capsule", axial(1.0f, 0.0f, 2.0f, 7, 2, 3), Capsule, {+1, -1, +1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m(&c.params, c.type);
        // The count must match before the loop, since k also indexes the sign list.
        ASSERT_EQ(m.materialCount, static_cast<int32_t>(c.sign.size()));
        int32_t first = 0;
        for (int32_t k = 0; k < m.materialCount; ++k) {
            for (int32_t i = first; i < m.materialFaceEnds[k]; ++i) {
                const Vec3 w = windingNormal(m, i);
                const FaceNormal& n = m.faceNormals[i];
                const float dot = w.x * n.x + w.y * n.y + w.z * n.z;
                // Multiplying by the expected sign lets one comparison serve both windings. A
                // triangle without area gives 0 and fails for either sign.
                EXPECT_GT(dot * static_cast<float>(c.sign[k]), 0.0f) << "material " << k << " face " << i;
                EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
            }
            first = m.materialFaceEnds[k];
        }
    }
}

// Each half stores W vertices per ring starting at the equator, then its pole. With W = 8 and H =
// 3 the upper pole is vertex 24, the lower half starts at 25 and the lower pole is 49.
TEST(SphereGenerator, EquatorTwiceAndPoles) {
    const int32_t W = 8, H = 3;
    PrimitiveParams p = sphere(2.0f, W, H, {1, 2, 3});
    Mesh m(&p, Sphere);
    for (int32_t j = 0; j < W; ++j) {
        // Columns are shifted by half a step, so with 8 slices the first one lies at 22.5 degrees
        // rather than on the x axis.
        const double theta = (j + 0.5) * 2.0 * M_PI / W;
        for (int32_t half : {0, W * H + 1}) {
            const Vertex& v = m.vertices[half + j];
            EXPECT_NEAR(v.normal.x, std::cos(theta), 1e-6);
            EXPECT_NEAR(v.normal.y, std::sin(theta), 1e-6);
            EXPECT_EQ(v.normal.z, 0.0f);
            EXPECT_NEAR(v.position.x, 1.0 + 2.0 * std::cos(theta), 1e-5);
            EXPECT_EQ(v.position.z, 3.0f);
        }
    }
    const Vertex& upperPole = m.vertices[W * H];
    EXPECT_EQ(upperPole.position.x, 1.0f);
    EXPECT_EQ(upperPole.position.y, 2.0f);
    EXPECT_EQ(upperPole.position.z, 5.0f);
    EXPECT_EQ(upperPole.u, 0.5f);
    EXPECT_EQ(upperPole.v, 0.5f);
    EXPECT_EQ(m.vertices[2 * W * H + 1].position.z, 1.0f);
    for (int32_t j = 0; j < W; ++j) {
        EXPECT_EQ(m.seams[j].edge, j | SEAM_SMOOTH);
        // The upper half owns W(3H-1) = 64 edges, so equator edge 2 is joined to edge 66, its twin
        // in the lower half.
        EXPECT_EQ(m.seams[j].partner, W * (3 * H - 1) + j);
    }
}

TEST(CylinderGenerator, WallSeamColumnAndRanges) {
    const int32_t W = 6, H = 2;
    PrimitiveParams p = axial(1.5f, 1.5f, 4.0f, W, H);
    Mesh m(&p, Cylinder);
    for (int32_t i = 0; i <= H; ++i) {
        const Vertex& first = m.vertices[(W + 1) * i];
        // A wall row holds W + 1 vertices, 7 here. The extra one repeats the position of column 0
        // so that u can reach 1 instead of jumping back to 0.
        const Vertex& last = m.vertices[(W + 1) * i + W];
        EXPECT_TRUE(samePosition(first.position, last.position));
        EXPECT_EQ(first.u, 0.0f);
        EXPECT_EQ(last.u, 1.0f);
        EXPECT_EQ(first.v, last.v);
        EXPECT_EQ(first.normal.z, 0.0f);
        // Rows stay 0.01 away from both ends of the v range: with H = 2 they lie at 0.01, 0.5 and
        // 0.99.
        EXPECT_NEAR(first.v, 0.98f * i / H + 0.01f, 1e-6f);
    }
    // Wall faces horizontal, then the bottom disc facing down, then the top disc facing up.
    ASSERT_EQ(m.materialCount, 3);
    EXPECT_EQ(m.materialFaceEnds[0], 2 * W * H);
    // The wall has 24 faces and each disc 6, so the ends are 24 and 30, and the top disc fills the
    // rest up to 36.
    EXPECT_EQ(m.materialFaceEnds[1], (2 * H + 1) * W);
    for (int32_t i = 0; i < m.faceCount; ++i) {
        const float expectedZ = i < m.materialFaceEnds[0] ? 0.0f : i < m.materialFaceEnds[1] ? -1.0f : 1.0f;
        EXPECT_EQ(m.faceNormals[i].z, expectedZ) << "face " << i;
    }
    // Rim seams carry no flag; the texture seam (the last H) is smooth.
    for (int32_t s = 0; s < m.seamCount; ++s)
        EXPECT_EQ((m.seams[s].edge & SEAM_SMOOTH) != 0, s >= 2 * W) << "seam " << s;
}

TEST(CylinderGenerator, ConeNormalsTiltUp) {
    PrimitiveParams p = axial(2.0f, 1.0f, 1.0f, 5, 1);
    Mesh m(&p, Cylinder);
    // The radius shrinks by 1 over a height of 1, so the slant length is the square root of 2 and
    // the normal rises by 1/L, about 0.707.
    const float L = std::sqrt(2.0f);
    EXPECT_NEAR(m.vertices[0].normal.z, 1.0f / L, 1e-6f);
    EXPECT_NEAR(m.faceNormals[0].z, 1.0f / L, 1e-6f);
}

TEST(BoxGenerator, CornersThriceAndOutwardNormals) {
    PrimitiveParams p = box({1, 2, 3}, 1, 1, 1, {1, 1, 1});
    Mesh m(&p, Box);
    std::map<std::tuple<float, float, float>, int> corners;
    for (int32_t i = 0; i < m.vertexCount; ++i) {
        const Vertex& v = m.vertices[i];
        // The key uses exact float values, so the three copies of a corner must come out
        // identical, not just close. Six sides with four corners each give 24 vertices, three at
        // each of the 8 corners.
        ++corners[{v.position.x, v.position.y, v.position.z}];
        // The normal points away from the center along the side's fixed axis.
        const float out = (v.position.x - 1) * v.normal.x + (v.position.y - 1) * v.normal.y +
                          (v.position.z - 1) * v.normal.z;
        // Subtracting the centre (1, 1, 1) matters, because for a shifted box the raw position
        // would not tell outward from inward.
        EXPECT_GT(out, 0.0f);
    }
    EXPECT_EQ(corners.size(), 8u);
    for (const auto& corner : corners) EXPECT_EQ(corner.second, 3);
    const int32_t faceEnds[6] = {2, 4, 6, 8, 10, 12};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.materialFaceEnds[k], faceEnds[k]);
}

TEST(TubeGenerator, ZeroThicknessWallsCoincideWithOppositeNormals) {
    const int32_t W = 5, H = 2;
    PrimitiveParams p = axial(1.0f, 0.7f, 2.0f, W, H, 1, 0.0f, 0.0f);
    Mesh m(&p, Tube);
    // The inner wall comes first and the outer wall follows in the same row and column order, so
    // an offset of 18 vertices leads to the counterpart.
    const int32_t wall = (W + 1) * (H + 1);
    for (int32_t i = 0; i < wall; ++i) {
        const Vertex& inner = m.vertices[i];
        const Vertex& outer = m.vertices[wall + i];
        EXPECT_TRUE(samePosition(inner.position, outer.position));
        EXPECT_EQ(inner.normal.x, -outer.normal.x);
        EXPECT_EQ(inner.normal.z, -outer.normal.z);
    }
}

TEST(CapsuleGenerator, OneCapRingIsEquatorAndFan) {
    const int32_t W = 4, H = 1;
    PrimitiveParams p = axial(0.5f, 0.0f, 1.0f, W, H, 1);
    Mesh m(&p, Capsule);
    const int32_t wall = (W + 1) * (H + 1);
    // Bottom cap: W equator vertices on the wall's bottom ring, then the pole.
    for (int32_t j = 0; j < W; ++j) EXPECT_TRUE(samePosition(m.vertices[wall + j].position, m.vertices[j].position));
    // The cylindrical part reaches 0.5 below the centre and the cap radius adds another 0.5, which
    // puts the pole at -1. It is vertex 14, after 10 wall and 4 equator vertices.
    EXPECT_EQ(m.vertices[wall + W].position.z, -1.0f);
    EXPECT_EQ(m.vertices[m.vertexCount - 1].position.z, 1.0f);
    // With a single ring each cap is a fan of W triangles: 8 wall faces plus 8 cap faces make 16.
    EXPECT_EQ(m.faceCount, 2 * W * H + 2 * W);
    // Unlike the rims of a cylinder, the joints between wall and caps are smooth, so every seam of
    // a capsule carries the flag.
    for (int32_t s = 0; s < m.seamCount; ++s) EXPECT_NE(m.seams[s].edge & SEAM_SMOOTH, 0);
}

}  // namespace
