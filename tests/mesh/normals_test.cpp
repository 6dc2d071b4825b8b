// Face and vertex normals recomputed from geometry, smoothed across smooth seams only.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/mesh.h"

namespace {

// A mesh of loose triangles given by their corner positions (vertex per corner index).
std::unique_ptr<Mesh> triangles(const std::vector<Vec3>& positions, const std::vector<Face>& faces) {
    auto m = std::make_unique<Mesh>();
    m->allocate(static_cast<int32_t>(positions.size()), static_cast<int32_t>(faces.size()), 0, 0, 0, 0);
    for (size_t i = 0; i < positions.size(); ++i) m->vertices[i].position = positions[i];
    for (size_t i = 0; i < faces.size(); ++i) m->faces[i] = faces[i];
    return m;
}

TEST(FaceNormals, CounterClockwiseFacesPointUp) {
    auto m = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}}, {{0, 1, 2, 0}, {0, 2, 1, 0}, {0, 3, 1, 0}});
    m->faceNormals[0].w = 5.0f;
    m->computeFaceNormals();
    EXPECT_EQ(m->faceNormals[0].x, 0.0f);
    EXPECT_EQ(m->faceNormals[0].z, 1.0f);
    EXPECT_EQ(m->faceNormals[0].w, 5.0f);  // left alone
    EXPECT_EQ(m->faceNormals[1].z, -1.0f);
    EXPECT_EQ(m->faceNormals[2].y, 1.0f);
}

TEST(VertexNormals, SharedVertexAveragesWithoutWeights) {
    // Two faces around vertex 0 with normals (1, 0, 0) and (0, 1, 0); the second is larger.
    auto m = triangles({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}}, {{0, 1, 2, 0}, {0, 2, 3, 0}});
    m->computeFaceNormals();
    EXPECT_EQ(m->faceNormals[0].x, 1.0f);
    EXPECT_EQ(m->faceNormals[1].y, 1.0f);
    m->computeVertexNormals();
    EXPECT_NEAR(m->vertices[0].normal.x, 0.7071068f, 1e-7f);
    EXPECT_NEAR(m->vertices[0].normal.y, 0.7071068f, 1e-7f);
    EXPECT_EQ(m->vertices[0].normal.z, 0.0f);
    EXPECT_EQ(m->vertices[1].normal.x, 1.0f);
}

// The plain reading of the rule: scan every face per vertex, then per smooth seam the faces
// of the partner vertex. The library builds lists instead and must give the same bits.
void referenceVertexNormals(Mesh& m) {
    auto addFaces = [&](int32_t v, Vec3& s) {
        for (int32_t f = 0; f < m.faceCount; ++f) {
            const Face& face = m.faces[f];
            if (face.a == v || face.b == v || face.c == v) {
                s.x = s.x + m.faceNormals[f].x;
                s.y = s.y + m.faceNormals[f].y;
                s.z = s.z + m.faceNormals[f].z;
            }
        }
    };
    for (int32_t v = 0; v < m.vertexCount; ++v) {
        Vec3 s{0, 0, 0};
        addFaces(v, s);
        for (int32_t k = 0; k < m.seamCount; ++k) {
            if ((m.seams[k].edge & SEAM_SMOOTH) == 0) continue;
            const Edge& A = m.edges[m.seams[k].edge & INDEX_MASK];
            const Edge& B = m.edges[m.seams[k].partner];
            int32_t p = -1;
            if (A.from == v) p = B.from;
            if (A.to == v) p = B.to;
            if (B.from == v) p = A.from;
            if (B.to == v) p = A.to;
            if (p >= 0) addFaces(p, s);
        }
        m.vertices[v].normal = normalize(s);
    }
}

TEST(VertexNormals, SameBitsAsTheScanOverAllFaces) {
    PrimitiveParams sphere{}, cylinder{}, capsule{}, tube{};
    sphere.sphere = SphereParams{{0, 0, 1}, 3.0f, 9, 5};
    cylinder.axial = AxialParams{{0, 0, 0}, 1.63f, 1.63f, 39.73f, 0, 0, 11, 31, 0};
    capsule.axial = AxialParams{{0, 0, 0}, 1.0f, 0, 2.0f, 0, 0, 7, 3, 3};
    tube.axial = AxialParams{{0, 0, 0}, 1.0f, 0.7f, 2.0f, 0.2f, 0.1f, 6, 2, 0};
    const std::pair<PrimitiveParams, PrimitiveType> cases[] = {
        {sphere, Sphere}, {cylinder, Cylinder}, {capsule, Capsule}, {tube, Tube}};
    for (const auto& c : cases) {
        Mesh fast(&c.first, c.second);
        // Bend it first so that the normals are not the analytic ones.
        for (int32_t i = 0; i < fast.vertexCount; ++i) {
            Vec3& p = fast.vertices[i].position;
            p.x = p.x + 0.1f * p.z * p.z;
        }
        fast.computeFaceNormals();
        Mesh slow(fast);
        fast.computeVertexNormals();
        referenceVertexNormals(slow);
        for (int32_t i = 0; i < fast.vertexCount; ++i) {
            EXPECT_EQ(fast.vertices[i].normal.x, slow.vertices[i].normal.x) << "type " << c.second << " vertex " << i;
            EXPECT_EQ(fast.vertices[i].normal.y, slow.vertices[i].normal.y);
            EXPECT_EQ(fast.vertices[i].normal.z, slow.vertices[i].normal.z);
        }
    }
}

TEST(VertexNormals, StraightCylinderMixesTheSmoothSeamOnly) {
    const int32_t W = 11, H = 3;
    PrimitiveParams p{};
    p.axial = AxialParams{{0, 0, 0}, 1.0f, 1.0f, 2.0f, 0, 0, W, H, 0};
    Mesh m(&p, Cylinder);
    m.computeVertexNormals();
    // Column 0 and its copy, column W, touch the face columns at lambda = 0 (j = W - 1) and
    // lambda = 2pi/W (j = 0). Each copy alone would see one of them; mixed across the smooth
    // texture seam, both copies lie strictly between the two.
    const double step = 2 * M_PI / W;
    for (int32_t i = 0; i <= H; ++i) {
        for (int32_t column : {0, W}) {
            const Vec3& n = m.vertices[(W + 1) * i + column].normal;
            const double angle = std::atan2(n.y, n.x);
            EXPECT_GT(angle, 0.1 * step) << "row " << i << " column " << column;
            EXPECT_LT(angle, 0.9 * step) << "row " << i << " column " << column;
            EXPECT_NEAR(n.z, 0.0f, 1e-6f);
        }
    }
    // Away from the texture seam a wall vertex sees only its two face columns.
    const Vec3& inner = m.vertices[(W + 1) * 1 + 3].normal;
    EXPECT_NEAR(inner.x, std::cos((3 + 0.5) * 2 * M_PI / W), 1e-5);
    // The rim seams carry no flag: the bottom and top rows stay horizontal, the discs flat.
    for (int32_t j = 0; j <= W; ++j) {
        EXPECT_NEAR(m.vertices[j].normal.z, 0.0f, 1e-6f);
        EXPECT_NEAR(m.vertices[(W + 1) * H + j].normal.z, 0.0f, 1e-6f);
    }
    const int32_t discs = (W + 1) * (H + 1);
    for (int32_t i = discs; i < m.vertexCount; ++i) {
        EXPECT_EQ(m.vertices[i].normal.x, 0.0f);
        EXPECT_EQ(std::fabs(m.vertices[i].normal.z), 1.0f);
    }
}

}  // namespace
