// The procedural UFO hull: the meshes it builds, the carving's connectivity and crossing
// order, and the fill of its vertex buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "scenes/ufo_hull.h"
#include "solid/solid_internal.h"

namespace {

class UfoHullBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        report = new SubtractReport{};
        meshes = new UfoHullMeshes(buildUfoHullMeshes(report));
        std::unique_ptr<Mesh> plain(makeCarvingCylinder());
        std::unique_ptr<Mesh> ring(makeFinRing());
        carved = subtractMeshes(*plain, *ring, nullptr);
    }
    static void TearDownTestSuite() {
        releaseUfoHullMeshes(*meshes);
        delete meshes;
        delete carved;
        delete report;
    }
    static SubtractReport* report;
    static UfoHullMeshes* meshes;
    static Mesh* carved;
};
SubtractReport* UfoHullBuild::report = nullptr;
UfoHullMeshes* UfoHullBuild::meshes = nullptr;
Mesh* UfoHullBuild::carved = nullptr;

TEST_F(UfoHullBuild, LensHalvesMeetTheirPlane) {
    ASSERT_FALSE(report->failed) << report->reason;
    for (const Mesh* lens : {meshes->upperLens, meshes->lowerLens}) {
        EXPECT_EQ(lens->vertexCount, 4512);
        EXPECT_EQ(lens->faceCount, 8910);
        EXPECT_EQ(lens->edgeCount, 13420);
        EXPECT_EQ(lens->seamCount, 55);
    }
    // The upper lens's lowest ring at or above z = 0 was moved onto the plane, and so was
    // the lower lens's highest ring at or below it.
    float upperLeast = 1e9f, lowerGreatest = -1e9f;
    bool upperOnPlane = false, lowerOnPlane = false;
    for (int32_t i = 0; i < meshes->upperLens->vertexCount; ++i) {
        const float z = meshes->upperLens->vertices[i].position.z;
        upperOnPlane = upperOnPlane || z == 0.0f;
        if (z > 0.0f) upperLeast = std::fmin(upperLeast, z);
    }
    for (int32_t i = 0; i < meshes->lowerLens->vertexCount; ++i) {
        const float z = meshes->lowerLens->vertices[i].position.z;
        lowerOnPlane = lowerOnPlane || z == 0.0f;
        if (z < 0.0f) lowerGreatest = std::fmax(lowerGreatest, z);
    }
    EXPECT_TRUE(upperOnPlane && lowerOnPlane);
    EXPECT_GT(upperLeast, 0.1f);
    EXPECT_LT(lowerGreatest, -0.1f);
}

TEST_F(UfoHullBuild, HullIsFivePlainAndFourCarvedCylinders) {
    const Mesh& hull = *meshes->hull;
    ASSERT_GT(carved->faceCount, 0);
    // A plain cylinder of 27 slices and 7 stacks: 280 vertices, 432 faces, 709 edges, 61 seams.
    EXPECT_EQ(hull.vertexCount, 5 * 280 + 4 * carved->vertexCount);
    EXPECT_EQ(hull.faceCount, 5 * 432 + 4 * carved->faceCount);
    EXPECT_EQ(hull.edgeCount, 5 * 709 + 4 * carved->edgeCount);
    EXPECT_EQ(hull.seamCount, 5 * 61 + 4 * carved->seamCount);
    EXPECT_EQ(hull.frameCount, 5);  // the difference has no frames and no materials
    EXPECT_EQ(hull.materialCount, 15);
    // The figures of this build, pinned so that any change in the difference shows.
    EXPECT_EQ(carved->vertexCount, 3595);
    EXPECT_EQ(carved->faceCount, 4464);
    EXPECT_EQ(carved->edgeCount, 8047);
    EXPECT_EQ(carved->seamCount, 1351);
    // Nine cylinders at radius 15 (scaled by 0.23): every vertex within reach of the ring.
    for (int32_t i = 0; i < hull.vertexCount; ++i) {
        const Vec3& p = hull.vertices[i].position;
        const float r = std::sqrt(p.x * p.x + p.y * p.y);
        EXPECT_TRUE(r > 15.0f - 5.47f * 0.23f - 1e-3f && r < 15.0f + 5.47f * 0.23f + 1e-3f) << i;
        EXPECT_LE(std::fabs(p.z), 20.0f * 0.23f + 1e-3f);
    }
}

// The carved cylinder: every edge has a face, or is tied by a seam to an edge that has
// one; no edge is left open.
TEST_F(UfoHullBuild, CarvedCylinderHasNoOpenEdges) {
    const Mesh& m = *carved;
    std::vector<std::vector<int32_t>> tied(m.edgeCount);
    for (int32_t s = 0; s < m.seamCount; ++s) {
        tied[m.seams[s].edge & INDEX_MASK].push_back(m.seams[s].partner);
        tied[m.seams[s].partner].push_back(m.seams[s].edge & INDEX_MASK);
    }
    int32_t open = 0;
    for (int32_t e = 0; e < m.edgeCount; ++e) {
        const Edge& edge = m.edges[e];
        if (edge.face0 >= 0 && edge.face1 >= 0) continue;
        bool toFace = false;
        for (int32_t other : tied[e]) toFace = toFace || m.edges[other].face0 >= 0;
        if (edge.face0 >= 0 ? tied[e].empty() : !toFace) ++open;
        if (edge.face0 >= 0) {
            EXPECT_LT(edge.face0, m.faceCount);
        }
    }
    EXPECT_EQ(open, 0);
}

// The grid only skips tests that cannot hit: the crossings, and so the whole carving, are
// the same bits as when every edge is tested against every face.
TEST_F(UfoHullBuild, PrunedCrossingSearchGivesTheSameCarving) {
    std::unique_ptr<Mesh> plain(makeCarvingCylinder());
    std::unique_ptr<Mesh> ring(makeFinRing());
    std::unique_ptr<Mesh> full(subtract::subtractMeshes(*plain, *ring, nullptr, true));
    ASSERT_EQ(full->vertexCount, carved->vertexCount);
    ASSERT_EQ(full->faceCount, carved->faceCount);
    ASSERT_EQ(full->edgeCount, carved->edgeCount);
    ASSERT_EQ(full->seamCount, carved->seamCount);
    EXPECT_EQ(0, std::memcmp(full->vertices, carved->vertices, sizeof(Vertex) * full->vertexCount));
    EXPECT_EQ(0, std::memcmp(full->faces, carved->faces, sizeof(Face) * full->faceCount));
    EXPECT_EQ(0, std::memcmp(full->faceNormals, carved->faceNormals, sizeof(FaceNormal) * full->faceCount));
    EXPECT_EQ(0, std::memcmp(full->edges, carved->edges, sizeof(Edge) * full->edgeCount));
    EXPECT_EQ(0, std::memcmp(full->seams, carved->seams, sizeof(Seam) * full->seamCount));
}

TEST_F(UfoHullBuild, FillKeepsFacesInsideTheRangeOnly) {
    const Mesh& lens = *meshes->upperLens;
    std::vector<float> buffer(UFO_HULL_BUFFER_VERTICES * 8);
    const float b = 3.25f;
    const int32_t count = fillUfoHull(lens, b, 0.0f, 30.0f, buffer.data());
    const RotationMatrix M = makeRotationMatrix(0.73f * b, 0.52f * b, 0.61f * b);
    int32_t expected = 0;
    for (int32_t f = 0; f < lens.faceCount; ++f) {
        const Face& face = lens.faces[f];
        bool inside = true;
        for (int32_t v : {face.a, face.b, face.c}) {
            const float z = lens.vertices[v].position.z;
            inside = inside && z >= 0.0f && z <= 30.0f;
        }
        if (!inside) continue;
        // The kept face's first corner, turned, with the colour from the turned normal.
        const Vertex& a = lens.vertices[face.a];
        const Vec3 p = rotate(M, a.position), n = rotate(M, a.normal);
        const float* out = buffer.data() + 8 * expected;
        EXPECT_EQ(out[0], p.x);
        EXPECT_EQ(out[2], p.z);
        EXPECT_EQ(out[4], n.y);
        EXPECT_EQ(out[5], -n.z);
        EXPECT_EQ(out[6], a.u);
        expected += 3;
    }
    EXPECT_EQ(count, expected);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 3 * lens.faceCount);  // the part of the sphere below the plane is left out
}

TEST(UfoHullFill, StopsAtTheBufferCapacity) {
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, 0}, 1.0f, 200, 100};  // 79,600 faces
    Mesh big(&p, Sphere);
    // One vertex of room past the buffer, to see that nothing is written there.
    std::vector<float> buffer((UFO_HULL_BUFFER_VERTICES + 1) * 8, 12345.0f);
    const int32_t count = fillUfoHull(big, 0.0f, -1000.0f, 1000.0f, buffer.data());
    EXPECT_EQ(count, UFO_HULL_BUFFER_VERTICES);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(buffer[UFO_HULL_BUFFER_VERTICES * 8 + k], 12345.0f);
}

}  // namespace
