// The edge-face crossing test: interior hits only, with interpolated normals and texture.
#include <gtest/gtest.h>

#include <cmath>

#include "solid/solid.h"

namespace {

// One triangle (0,0,0), (1,0,0), (0,1,0) with distinct normals and texture per corner, and
// a second mesh holding one edge per test segment.
struct Fixture {
    // Holds the results as well as the triangle: intersectEdgeFace leaves hitT, hitOnFace and
    // hitOnEdge in this mesh.
    Mesh face;
    Fixture() {
        face.allocate(3, 1, 0, 0, 0, 0);
        // The three normals are the coordinate axes and the texture equals x and y, so an
        // interpolated value shows the corner weights directly.
        face.vertices[0] = Vertex{{0, 0, 0}, {1, 0, 0}, 0.0f, 0.0f};
        face.vertices[1] = Vertex{{1, 0, 0}, {0, 1, 0}, 1.0f, 0.0f};
        face.vertices[2] = Vertex{{0, 1, 0}, {0, 0, 1}, 0.0f, 1.0f};
        face.faces[0] = Face{0, 1, 2, 0};
    }
};

TEST(IntersectEdgeFace, HitsInsideOnly) {
    struct Case {
        const char* name;
        Vec3 from, to;
        bool hit;
    };
    // The triangle lies in z = 0, so a segment from z = -1 to 1 meets it at t = 0.5. At (0.5, 0.5)
    // the first corner's weight is 1 - 0.5 - 0.5 = 0, which is a border and no hit; at (0.8, 0.8)
    // it is -0.6. The short segment would reach the plane only at t = 2.
    const Case cases[] = {
        {"through the interior", {0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, true},
        {"on the longest side", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, false},
        {"through a corner", {0, 0, -1}, {0, 0, 1}, false},
        {"outside", {0.8f, 0.8f, -1}, {0.8f, 0.8f, 1}, false},
        {"ending on the face (t = 1)", {0.2f, 0.2f, -1}, {0.2f, 0.2f, 0}, false},
        {"starting on the face (t = 0)", {0.2f, 0.2f, 0}, {0.2f, 0.2f, 1}, false},
        {"short of the face", {0.2f, 0.2f, -1}, {0.2f, 0.2f, -0.5f}, false},
        {"parallel to the face", {-1, 0.2f, 0.0f}, {1, 0.2f, 0.0f}, false},
        {"running back through it", {0.1f, 0.3f, 2}, {0.1f, 0.3f, -2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new triangle mesh for each case keeps one case's recorded hit from reaching the next.
        Fixture f;
        Mesh edge;
        edge.allocate(2, 0, 1, 0, 0, 0);
        edge.vertices[0] = Vertex{c.from, {0, 0, 1}, 0.0f, 0.0f};
        edge.vertices[1] = Vertex{c.to, {0, 0, 1}, 1.0f, 1.0f};
        edge.edges[0] = Edge{0, 1, 0, -1};
        EXPECT_EQ(intersectEdgeFace(0, f.face, edge, 0), c.hit);
    }
}

TEST(IntersectEdgeFace, InterpolatesOverTheFaceAndAlongTheEdge) {
    Fixture f;
    Mesh edge;
    edge.allocate(2, 0, 1, 0, 0, 0);
    edge.vertices[0] = Vertex{{0.2f, 0.2f, -1}, {1, 0, 0}, 0.0f, 0.5f};
    edge.vertices[1] = Vertex{{0.2f, 0.2f, 1}, {0, 1, 0}, 1.0f, 0.0f};
    edge.edges[0] = Edge{0, 1, 0, -1};
    // Fatal on a miss, because the checks below read the fields that a hit fills in.
    ASSERT_TRUE(intersectEdgeFace(0, f.face, edge, 0));
    EXPECT_FLOAT_EQ(f.face.hitT, 0.5f);
    EXPECT_FLOAT_EQ(f.face.hitOnFace.position.x, 0.2f);
    EXPECT_FLOAT_EQ(f.face.hitOnFace.position.z, 0.0f);
    // Weights wa = 0.6, wb = 0.2, wc = 0.2 show in the texture and the blended normal.
    EXPECT_NEAR(f.face.hitOnFace.u, 0.2f, 1e-6f);
    EXPECT_NEAR(f.face.hitOnFace.v, 0.2f, 1e-6f);
    // The blend (0.6, 0.2, 0.2) has length sqrt(0.44), about 0.663, so the unit normal is about
    // (0.905, 0.302, 0.302).
    const float len = std::sqrt(0.36f + 0.04f + 0.04f);
    EXPECT_NEAR(f.face.hitOnFace.normal.x, 0.6f / len, 1e-6f);
    EXPECT_NEAR(f.face.hitOnFace.normal.y, 0.2f / len, 1e-6f);
    EXPECT_NEAR(f.face.hitOnFace.normal.z, 0.2f / len, 1e-6f);
    // Along the edge at t = 0.5.
    EXPECT_EQ(f.face.hitOnEdge.position.x, f.face.hitOnFace.position.x);
    EXPECT_NEAR(f.face.hitOnEdge.u, 0.5f, 1e-6f);
    // Halfway from 0.5 to 0 is 0.25. The normals blend to (0.5, 0.5, 0), which becomes 0.7071 on
    // both axes at unit length.
    EXPECT_NEAR(f.face.hitOnEdge.v, 0.25f, 1e-6f);
    EXPECT_NEAR(f.face.hitOnEdge.normal.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(f.face.hitOnEdge.normal.y, 0.7071068f, 1e-6f);
    // The edge's mesh is untouched.
    EXPECT_EQ(edge.hitT, 0.0f);
}

}  // namespace
