// The mesh difference on small solids: no contact, a box with a square tunnel, and a cut
// polygon beyond its capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solid/solid.h"
#include "solid/solid_internal.h"

namespace {

std::unique_ptr<Mesh> makeBox(Vec3 center, Vec3 half) {
    PrimitiveParams p{};
    p.box = BoxParams{center, half, {1, 1, 1}};
    return std::make_unique<Mesh>(&p, Box);
}

std::unique_ptr<Mesh> makeSphere(Vec3 center, float radius, int32_t slices, int32_t rings) {
    PrimitiveParams p{};
    p.sphere = SphereParams{center, radius, slices, rings};
    return std::make_unique<Mesh>(&p, Sphere);
}

float triangleArea(const Mesh& m, int32_t f) {
    const Vec3& a = m.vertices[m.faces[f].a].position;
    const Vec3& b = m.vertices[m.faces[f].b].position;
    const Vec3& c = m.vertices[m.faces[f].c].position;
    const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    return 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

Vec3 centroid(const Mesh& m, int32_t f) {
    const Vec3& a = m.vertices[m.faces[f].a].position;
    const Vec3& b = m.vertices[m.faces[f].b].position;
    const Vec3& c = m.vertices[m.faces[f].c].position;
    return Vec3{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

bool faceHas(const Face& f, int32_t v) { return f.a == v || f.b == v || f.c == v; }

bool samePoint(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <typename T>
bool sameBytes(const T* a, const T* b, int32_t count) {
    return count == 0 || std::memcmp(a, b, sizeof(T) * count) == 0;
}

TEST(SubtractMeshes, MeshesApartGiveAnEmptyResult) {
    auto a = makeBox({0, 0, 0}, {1, 1, 1});
    auto b = makeSphere({5, 0, 0}, 1.0f, 8, 4);
    SubtractReport report;
    std::unique_ptr<Mesh> r(subtractMeshes(*a, *b, &report));
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(r->vertexCount, 0);
    EXPECT_EQ(r->faceCount, 0);
    EXPECT_EQ(r->edgeCount, 0);
    EXPECT_EQ(r->seamCount, 0);
    EXPECT_EQ(r->frameCount + r->materialCount, 0);
}

// A cube of half size 1 with a rectangular prism (0.62 by 0.54, 4 long) pushed through it
// along z, placed so that no crossing falls on a diagonal of either box.
class Tunnel : public ::testing::Test {
protected:
    const Vec3 axis{0.13f, -0.07f, 0.0f};
    const float halfX = 0.31f, halfY = 0.27f;
    std::unique_ptr<Mesh> cube = makeBox({0, 0, 0}, {1, 1, 1});
    std::unique_ptr<Mesh> prism = makeBox(axis, {halfX, halfY, 2});
    std::unique_ptr<Mesh> result;
    SubtractReport report{};

    void SetUp() override {
        for (int32_t f = 0; f < cube->faceCount; ++f) cube->faces[f].marks = 100 + f;  // tags
        for (int32_t f = 0; f < prism->faceCount; ++f) prism->faces[f].marks = 200 + f;
        result.reset(subtractMeshes(*cube, *prism, &report));
        ASSERT_FALSE(report.failed) << report.reason;
        ASSERT_GT(result->faceCount, 0);
    }

    bool onPrismWall(const Vec3& c) const {
        const float dx = std::fabs(c.x - axis.x), dy = std::fabs(c.y - axis.y);
        return (std::fabs(dx - halfX) < 1e-5f && dy <= halfY + 1e-5f) ||
               (std::fabs(dy - halfY) < 1e-5f && dx <= halfX + 1e-5f);
    }
};

TEST_F(Tunnel, FacesComeAsSidesThenCapsThenTunnelWall) {
    // 0: a whole side face of the cube; 1: a new triangle of the cube's top or bottom;
    // 2: a new triangle of the tunnel wall. The result lists them in that order.
    int previous = 0;
    float sides = 0, top = 0, bottom = 0, wall = 0;
    for (int32_t f = 0; f < result->faceCount; ++f) {
        const Vec3 c = centroid(*result, f);
        const FaceNormal& n = result->faceNormals[f];
        const float area = triangleArea(*result, f);
        int kind;
        if (std::fabs(n.z) == 1.0f) {
            kind = 1;
            EXPECT_EQ(std::fabs(c.z), 1.0f);
            (c.z > 0 ? top : bottom) += area;
            EXPECT_FALSE(std::fabs(c.x - axis.x) < halfX && std::fabs(c.y - axis.y) < halfY)
                << "face " << f << " covers the tunnel's mouth";
        } else if (std::fabs(std::fabs(c.x) - 1.0f) < 1e-6f || std::fabs(std::fabs(c.y) - 1.0f) < 1e-6f) {
            kind = 0;
            sides += area;
            EXPECT_GE(result->faces[f].marks, 100);
            EXPECT_LT(result->faces[f].marks, 112);
        } else {
            kind = 2;
            wall += area;
            EXPECT_TRUE(onPrismWall(c)) << "face " << f;
            EXPECT_LE(std::fabs(c.z), 1.0f);
            // The tunnel wall faces its axis.
            EXPECT_LT(n.x * (c.x - axis.x) + n.y * (c.y - axis.y), 0.0f) << "face " << f;
            EXPECT_GE(result->faces[f].marks, 200);
        }
        EXPECT_GE(kind, previous) << "face " << f << " out of order";
        previous = kind;
    }
    EXPECT_NEAR(sides, 16.0f, 1e-4f);
    EXPECT_NEAR(top, 4.0f - 0.62f * 0.54f, 1e-4f);
    EXPECT_NEAR(bottom, 4.0f - 0.62f * 0.54f, 1e-4f);
    EXPECT_NEAR(wall, 2 * (0.62f + 0.54f) * 2.0f, 1e-4f);
}

// Every edge of the result names its faces (a second one, or a seam to an edge that has
// one), and every side of every face has exactly one edge. The curve passes a seam of the
// prism (its corners) inside the cube's top and bottom: the cube's side of the curve names
// the crossing it arrives by there, and its curve edges must too.
TEST_F(Tunnel, EveryEdgeHasItsFacesAndEverySideAnEdge) {
    const Mesh& m = *result;
    std::map<std::pair<int32_t, int32_t>, int> sides;
    for (int32_t f = 0; f < m.faceCount; ++f) {
        const int32_t v[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
        for (int k = 0; k < 3; ++k) sides[std::minmax(v[k], v[(k + 1) % 3])] = 0;
    }
    std::vector<std::vector<int32_t>> tied(m.edgeCount);
    for (int32_t s = 0; s < m.seamCount; ++s) {
        const int32_t a = m.seams[s].edge & INDEX_MASK, b = m.seams[s].partner;
        ASSERT_TRUE(a < m.edgeCount && b < m.edgeCount);
        tied[a].push_back(b);
        tied[b].push_back(a);
    }
    int32_t faceless = 0;
    for (int32_t e = 0; e < m.edgeCount; ++e) {
        const Edge& edge = m.edges[e];
        if (edge.face0 < 0) {
            ++faceless;
            EXPECT_EQ(edge.face1, -1);
            bool toFace = false;
            for (int32_t other : tied[e]) toFace = toFace || m.edges[other].face0 >= 0;
            EXPECT_TRUE(toFace) << "edge " << e << " has no face and no seam to one";
            continue;
        }
        ASSERT_LT(edge.face0, m.faceCount) << "edge " << e;
        EXPECT_TRUE(faceHas(m.faces[edge.face0], edge.from) && faceHas(m.faces[edge.face0], edge.to)) << "edge " << e;
        if (edge.face1 >= 0) {
            EXPECT_TRUE(faceHas(m.faces[edge.face1], edge.from) && faceHas(m.faces[edge.face1], edge.to)) << "edge " << e;
        } else {
            EXPECT_FALSE(tied[e].empty()) << "open edge " << e;
        }
        auto side = sides.find(std::minmax(edge.from, edge.to));
        ASSERT_NE(side, sides.end()) << "edge " << e << " lies along no face";
        ++side->second;
    }
    int32_t uncovered = 0;
    for (const auto& side : sides) {
        EXPECT_LE(side.second, 1) << side.first.first << "-" << side.first.second;
        uncovered += side.second == 0 ? 1 : 0;
    }
    EXPECT_EQ(faceless, 0);
    EXPECT_EQ(uncovered, 0);
}

TEST_F(Tunnel, TheCreaseIsDoubledAndHard) {
    const Mesh& m = *result;
    // The last seams tie the crease: two edges over the same points, different vertices,
    // one with the cube's normal and one with the prism's turned inwards.
    int32_t crease = 0;
    for (int32_t s = 0; s < m.seamCount; ++s) {
        const Edge& a = m.edges[m.seams[s].edge & INDEX_MASK];
        const Edge& b = m.edges[m.seams[s].partner];
        const bool sameWay = samePoint(m.vertices[a.from].position, m.vertices[b.from].position) &&
                             samePoint(m.vertices[a.to].position, m.vertices[b.to].position);
        const bool crossWay = samePoint(m.vertices[a.from].position, m.vertices[b.to].position) &&
                              samePoint(m.vertices[a.to].position, m.vertices[b.from].position);
        // Ties between portions of cut border edges may run against each other; those are
        // never smooth.
        EXPECT_TRUE(sameWay || (crossWay && (m.seams[s].edge & SEAM_SMOOTH) == 0)) << "seam " << s;
        if (sameWay && m.seams[s].partner == (m.seams[s].edge & INDEX_MASK) + 1 && a.from != b.from) {
            ++crease;
            EXPECT_EQ(m.seams[s].edge & SEAM_SMOOTH, 0);
            EXPECT_EQ(std::fabs(m.vertices[a.from].normal.z), 1.0f);
            EXPECT_EQ(m.vertices[b.from].normal.z, 0.0f);
        }
    }
    // The crease is two square loops (top and bottom), each of at least four segments.
    EXPECT_GE(crease, 8);
}

TEST_F(Tunnel, InputsAreLeftAsTheyWere) {
    for (int32_t f = 0; f < cube->faceCount; ++f) EXPECT_EQ(cube->faces[f].marks, 100 + f);
    for (int32_t f = 0; f < prism->faceCount; ++f) EXPECT_EQ(prism->faces[f].marks, 200 + f);
    // No part of the prism outside the cube survives.
    for (int32_t f = 0; f < result->faceCount; ++f)
        for (int32_t v : {result->faces[f].a, result->faces[f].b, result->faces[f].c})
            EXPECT_LE(std::fabs(result->vertices[v].position.z), 1.0f);
}

TEST_F(Tunnel, PrunedCrossingSearchGivesTheSameMesh) {
    std::unique_ptr<Mesh> full(subtract::subtractMeshes(*cube, *prism, nullptr, true));
    ASSERT_EQ(full->vertexCount, result->vertexCount);
    ASSERT_EQ(full->faceCount, result->faceCount);
    ASSERT_EQ(full->edgeCount, result->edgeCount);
    ASSERT_EQ(full->seamCount, result->seamCount);
    EXPECT_TRUE(sameBytes(full->vertices, result->vertices, full->vertexCount));
    EXPECT_TRUE(sameBytes(full->faces, result->faces, full->faceCount));
    EXPECT_TRUE(sameBytes(full->faceNormals, result->faceNormals, full->faceCount));
    EXPECT_TRUE(sameBytes(full->edges, result->edges, full->edgeCount));
    EXPECT_TRUE(sameBytes(full->seams, result->seams, full->seamCount));
}

// A thin prism through the middle of one triangle of the cube's top and of its bottom: the
// curve touches none of those faces' edges, so each becomes a face with a hole. Their own
// edges survive whole, so the rest of the cube survives as well.
TEST(SubtractMeshes, FaceWithAHoleKeepsTheRestOfItsMesh) {
    auto cube = makeBox({0, 0, 0}, {2, 2, 2});
    auto pin = makeBox({1.0f, -1.0f, 0.0f}, {0.2f, 0.2f, 3.0f});
    SubtractReport report;
    std::unique_ptr<Mesh> r(subtractMeshes(*cube, *pin, &report));
    ASSERT_FALSE(report.failed) << report.reason;
    float top = 0, bottom = 0, sides = 0, wall = 0;
    for (int32_t f = 0; f < r->faceCount; ++f) {
        const Vec3 c = centroid(*r, f);
        const float area = triangleArea(*r, f);
        if (std::fabs(c.z) == 2.0f && std::fabs(r->faceNormals[f].z) == 1.0f)
            (c.z > 0 ? top : bottom) += area;
        else if (std::fabs(std::fabs(c.x) - 2.0f) < 1e-6f || std::fabs(std::fabs(c.y) - 2.0f) < 1e-6f)
            sides += area;
        else
            wall += area;
    }
    EXPECT_NEAR(top, 16.0f - 0.16f, 1e-4f);
    EXPECT_NEAR(bottom, 16.0f - 0.16f, 1e-4f);
    EXPECT_NEAR(sides, 64.0f, 1e-4f);
    EXPECT_NEAR(wall, 4 * 0.4f * 4.0f, 1e-4f);
    for (int32_t e = 0; e < r->edgeCount; ++e) {
        const Edge& edge = r->edges[e];
        if (edge.face0 < 0) continue;
        ASSERT_LT(edge.face0, r->faceCount);
        EXPECT_TRUE(faceHas(r->faces[edge.face0], edge.from) && faceHas(r->faces[edge.face0], edge.to)) << e;
        if (edge.face1 >= 0) {
            ASSERT_LT(edge.face1, r->faceCount);
            EXPECT_TRUE(faceHas(r->faces[edge.face1], edge.from) && faceHas(r->faces[edge.face1], edge.to)) << e;
        }
    }
}

// A comb of small boxes across one edge of the cube: n teeth leave n + 1 portions of that
// edge outside them. Eight portions is the most an edge can hold.
TEST(SubtractMeshes, EdgeCutIntoTooManyPortionsIsRefused) {
    for (int teeth : {7, 8}) {
        SCOPED_TRACE(teeth);
        auto cube = makeBox({0, 0, 0}, {1, 1, 1});
        std::unique_ptr<Mesh> comb(new Mesh());
        for (int i = 0; i < teeth; ++i) {
            auto tooth = makeBox({-0.9f + 0.2f * i, -1.03f, 1.02f}, {0.05f, 0.1f, 0.1f});
            comb.reset(mergeMeshes(*comb, *tooth));
        }
        SubtractReport report;
        std::unique_ptr<Mesh> r(subtractMeshes(*cube, *comb, &report));
        if (teeth == 7) {
            EXPECT_FALSE(report.failed) << report.reason;
            EXPECT_GT(r->faceCount, 0);
        } else {
            EXPECT_TRUE(report.failed);
            EXPECT_NE(std::string(report.reason).find("more than 8 portions"), std::string::npos) << report.reason;
            EXPECT_EQ(r->faceCount + r->vertexCount, 0);
        }
    }
}

TEST(SubtractMeshes, OverfullCutPolygonGivesAnEmptyResultAndAReport) {
    // A fine sphere bulging through the cube's top: each of the top's two triangles is
    // crossed by far more than 64 sphere edges.
    auto cube = makeBox({0, 0, 0}, {1, 1, 1});
    auto sphere = makeSphere({0.1f, -0.1f, 1.05f}, 0.5f, 120, 8);
    SubtractReport report;
    std::unique_ptr<Mesh> r(subtractMeshes(*cube, *sphere, &report));
    EXPECT_TRUE(report.failed);
    EXPECT_NE(std::string(report.reason).find("64"), std::string::npos) << report.reason;
    EXPECT_EQ(r->vertexCount + r->faceCount + r->edgeCount + r->seamCount, 0);
    for (int32_t f = 0; f < cube->faceCount; ++f) EXPECT_EQ(cube->faces[f].marks, 0);
    for (int32_t f = 0; f < sphere->faceCount; ++f) EXPECT_EQ(sphere->faces[f].marks, 0);
}

}  // namespace
