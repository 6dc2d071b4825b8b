// Mesh and material records: the empty mesh, copies, merges, transforms and tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace {

// Exercises the storage side of Mesh and Material: copying, merging, transforming and releasing.
// Small generated spheres and cylinders, or a hand-filled mesh, go through one operation, and the
// result is compared with the source or with values worked out by hand. The merge checks depend on
// the source meshes staying alive and unchanged, since expected indices are computed from them.
// The texture test shares a global list and a global hook, so it has to install the hook before
// its materials are destroyed and clear it afterwards.
std::unique_ptr<Mesh> makeCylinder(int32_t slices, int32_t stacks, Vec3 center = {0, 0, 0}) {
    PrimitiveParams p{};
    p.axial = AxialParams{center, 1.0f, 1.0f, 2.0f, 0.0f, 0.0f, slices, stacks, 0};
    return std::make_unique<Mesh>(&p, Cylinder);
}

std::unique_ptr<Mesh> makeSphere(int32_t slices, int32_t rings, Vec3 center = {0, 0, 0}) {
    PrimitiveParams p{};
    p.sphere = SphereParams{center, 1.0f, slices, rings};
    return std::make_unique<Mesh>(&p, Sphere);
}

// Checks the null pointers as well as the zero counts, because an empty mesh must hold no arrays
// at all, not arrays of length zero.
void expectEmpty(const Mesh& m) {
    EXPECT_EQ(m.vertexCount, 0);
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_EQ(m.edgeCount, 0);
    EXPECT_EQ(m.seamCount, 0);
    EXPECT_EQ(m.frameCount, 0);
    EXPECT_EQ(m.materialCount, 0);
    EXPECT_EQ(m.vertices, nullptr);
    EXPECT_EQ(m.faceNormals, nullptr);
    EXPECT_EQ(m.edges, nullptr);
    EXPECT_EQ(m.faces, nullptr);
    EXPECT_EQ(m.seams, nullptr);
    EXPECT_EQ(m.frames, nullptr);
    EXPECT_EQ(m.materials, nullptr);
}

TEST(MeshRecords, EmptyMeshIsHarmlessEverywhere) {
    PrimitiveParams p{};
    Mesh empty(&p, Empty);
    expectEmpty(empty);
    Mesh copy(empty);
    expectEmpty(copy);
    // mergeMeshes hands back a raw pointer that the caller owns, hence the unique_ptr around it.
    std::unique_ptr<Mesh> merged(mergeMeshes(empty, copy));
    expectEmpty(*merged);
    // With all counts at zero, each of these calls has to finish without touching the null arrays.
    merged->translate(Vec3{1, 2, 3});
    merged->scale(Vec3{2, 2, 2});
    merged->rotateZ(1.0f);
    merged->computeFaceNormals();
    merged->computeVertexNormals();
    expectEmpty(*merged);

    // Merging with an empty mesh on either side reproduces the other one.
    auto cylinder = makeCylinder(3, 1);
    for (bool emptyFirst : {true, false}) {
        std::unique_ptr<Mesh> m(emptyFirst ? mergeMeshes(empty, *cylinder) : mergeMeshes(*cylinder, empty));
        ASSERT_EQ(m->faceCount, cylinder->faceCount);
        // Border edges store -1 in face1, so this also shows that the marker survives a merge
        // whose face offset is zero.
        for (int32_t i = 0; i < m->edgeCount; ++i) EXPECT_EQ(m->edges[i].face1, cylinder->edges[i].face1);
        EXPECT_EQ(m->materialCount, 3);
    }
}

TEST(MeshRecords, CopyIsDeepAndIndependent) {
    auto source = makeSphere(5, 2, {1, 2, 3});
    std::unique_ptr<Mesh> copy(new Mesh(*source));
    ASSERT_EQ(copy->vertexCount, source->vertexCount);
    EXPECT_NE(copy->vertices, source->vertices);
    // Frames and materials are reached through arrays of pointers, so a deep copy must duplicate
    // the pointed-to objects and not just the arrays.
    EXPECT_NE(copy->frames[0], source->frames[0]);
    EXPECT_NE(copy->materials[1], source->materials[1]);
    EXPECT_EQ(0, std::memcmp(copy->faces, source->faces, sizeof(Face) * source->faceCount));
    EXPECT_EQ(0, std::memcmp(copy->seams, source->seams, sizeof(Seam) * source->seamCount));
    EXPECT_EQ(copy->materials[1]->tags[0].value, 1);
    source.reset();  // the copy owns everything it points at
    copy->translate(Vec3{1, 0, 0});
    // The source sphere was centred at x = 1, and the shift by 1 gives exactly 2.
    EXPECT_EQ(copy->frames[0]->origin[0], 2.0f);
}

TEST(MeshRecords, MergeOffsetsEveryIndex) {
    auto first = makeSphere(5, 2);
    auto second = makeCylinder(4, 2, {5, 0, 0});
    std::unique_ptr<Mesh> m(mergeMeshes(*first, *second));
    const int32_t V = first->vertexCount, E = first->edgeCount, F = first->faceCount, S = first->seamCount;
    ASSERT_EQ(m->vertexCount, V + second->vertexCount);
    ASSERT_EQ(m->faceCount, F + second->faceCount);
    ASSERT_EQ(m->edgeCount, E + second->edgeCount);
    ASSERT_EQ(m->seamCount, S + second->seamCount);
    // Elements of the first mesh keep their indices, so its blocks must reappear byte for byte at
    // the start of the merged arrays.
    EXPECT_EQ(0, std::memcmp(m->vertices, first->vertices, sizeof(Vertex) * V));
    EXPECT_EQ(0, std::memcmp(m->edges, first->edges, sizeof(Edge) * E));
    EXPECT_EQ(m->vertices[V].position.x, second->vertices[0].position.x);

    // These flags prove that the loops below met each kind of edge and seam. Without them, a
    // change to the cylinder generator could leave a branch untested while the test still passed.
    bool sawBorder = false, sawSmooth = false, sawHard = false;
    for (int32_t i = 0; i < second->faceCount; ++i) {
        EXPECT_EQ(m->faces[F + i].a, second->faces[i].a + V);
        EXPECT_EQ(m->faces[F + i].c, second->faces[i].c + V);
    }
    for (int32_t i = 0; i < second->edgeCount; ++i) {
        const Edge& e = m->edges[E + i];
        EXPECT_EQ(e.from, second->edges[i].from + V);
        EXPECT_EQ(e.face0, second->edges[i].face0 + F);
        // The value -1 means that there is no second face and must not be shifted: -1 + F would
        // name the last face of the first mesh.
        if (second->edges[i].face1 == -1) {
            EXPECT_EQ(e.face1, -1);
            sawBorder = true;
        } else {
            EXPECT_EQ(e.face1, second->edges[i].face1 + F);
        }
    }
    for (int32_t i = 0; i < second->seamCount; ++i) {
        const Seam& s = m->seams[S + i];
        // One integer holds both the smooth flag and the edge index. The two parts are compared
        // separately, because the offset E must be added to the index without disturbing the flag.
        EXPECT_EQ(s.edge & SEAM_SMOOTH, second->seams[i].edge & SEAM_SMOOTH);
        EXPECT_EQ(s.edge & INDEX_MASK, (second->seams[i].edge & INDEX_MASK) + E);
        EXPECT_EQ(s.partner, second->seams[i].partner + E);
        (s.edge & SEAM_SMOOTH ? sawSmooth : sawHard) = true;
    }
    EXPECT_TRUE(sawBorder && sawSmooth && sawHard);

    ASSERT_EQ(m->frameCount, 2);
    EXPECT_EQ(m->frameFaceEnds[0], F);
    EXPECT_EQ(m->frameFaceEnds[1], m->faceCount);
    EXPECT_EQ(m->frames[1]->origin[0], 5.0f);
    ASSERT_EQ(m->materialCount, 5);
    // The sphere with 5 slices and 2 rings has 30 faces, 15 per half. The 4 by 2 cylinder adds 16
    // wall faces and two discs of 4, so the exclusive ends are 15, 30, 46, 50 and 54.
    const int32_t faceEnds[5] = {F / 2, F, F + 16, F + 20, F + 24};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(m->materialFaceEnds[k], faceEnds[k]) << k;
    EXPECT_EQ(m->materialVertexEnds[4], m->vertexCount);
    EXPECT_EQ(m->materialEdgeEnds[4], m->edgeCount);
    EXPECT_EQ(m->materialEdgeEnds[2], E + second->materialEdgeEnds[0]);
    EXPECT_EQ(m->materials[3]->tags[0].value, 1);  // the cylinder's bottom disc keeps its tag
}

// Normals are divided by the scale factors and then brought back to length 1, which keeps them
// perpendicular to the stretched surface. With scale (2, 1, 1), a normal (0.6, 0.8, 0) becomes
// (0.3, 0.8, 0) and then about (0.351, 0.936, 0). Stored face normals keep their old bytes.
TEST(MeshTransforms, ScaleRenormalisesVertexNormalsOnly) {
    auto m = makeSphere(6, 3, {1, 1, 1});
    std::vector<FaceNormal> faceNormals(m->faceNormals, m->faceNormals + m->faceCount);
    std::vector<Vertex> before(m->vertices, m->vertices + m->vertexCount);
    m->scale(Vec3{2, 1, 1});
    for (int32_t i = 0; i < m->vertexCount; ++i) {
        const Vertex& v = m->vertices[i];
        EXPECT_EQ(v.position.x, before[i].position.x * 2.0f);
        EXPECT_EQ(v.position.y, before[i].position.y);
        Vec3 expected{before[i].normal.x * 0.5f, before[i].normal.y, before[i].normal.z};
        normalize(expected);
        EXPECT_EQ(v.normal.x, expected.x);
        EXPECT_EQ(v.normal.y, expected.y);
        EXPECT_EQ(v.normal.z, expected.z);
    }
    EXPECT_EQ(0, std::memcmp(m->faceNormals, faceNormals.data(), sizeof(FaceNormal) * m->faceCount));
    const Frame& f = *m->frames[0];
    // Scaling works about the world origin, not the centre of the mesh, so the frame origin moves
    // from x = 1 to x = 2.
    EXPECT_EQ(f.origin[0], 2.0f);
    EXPECT_EQ(f.origin[1], 1.0f);
    EXPECT_EQ(f.axisX[0], 2.0f);
    EXPECT_EQ(f.axisY[1], 1.0f);
}

// A positive angle turns clockwise seen from +z: x' = x cos + y sin and y' = y cos - x sin. At a
// quarter turn (1, 0) goes to (0, -1) and (0, 1) goes to (1, 0), for positions, normals and frame
// axes alike.
TEST(MeshTransforms, RotateZTurnsByMinusAngleEverywhere) {
    Mesh m;
    m.allocate(1, 1, 0, 0, 1, 0);
    m.vertices[0] = Vertex{Vec3{1, 0, 7}, Vec3{1, 0, 0}, 0, 0};
    m.faceNormals[0] = FaceNormal{0, 1, 0, 0};
    // allocate provides the slot for the frame pointer, and the test supplies the object itself.
    m.frames[0] = new Frame{{1, 0, 3, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    m.rotateZ(1.5707964f);
    EXPECT_NEAR(m.vertices[0].position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[0].position.y, -1.0f, 1e-6f);
    EXPECT_EQ(m.vertices[0].position.z, 7.0f);
    EXPECT_NEAR(m.vertices[0].normal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(m.faceNormals[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(m.frames[0]->origin[1], -1.0f, 1e-6f);
    EXPECT_NEAR(m.frames[0]->axisY[0], 1.0f, 1e-6f);
    EXPECT_EQ(m.frames[0]->origin[2], 3.0f);
}

TEST(MeshTransforms, TranslateMovesPositionsAndOrigins) {
    auto m = makeCylinder(3, 1);
    const Vertex v0 = m->vertices[0];
    m->translate(Vec3{1, -2, 3});
    EXPECT_EQ(m->vertices[0].position.x, v0.position.x + 1.0f);
    EXPECT_EQ(m->vertices[0].position.z, v0.position.z + 3.0f);
    // Normals and frame axes are directions, so a translation must leave them as they were.
    EXPECT_EQ(m->vertices[0].normal.x, v0.normal.x);
    EXPECT_EQ(m->frames[0]->origin[1], -2.0f);
    EXPECT_EQ(m->frames[0]->axisX[0], 1.0f);
}

TEST(MaterialRecord, CreationValues) {
    Material material;
    EXPECT_EQ(material.tagCount, 0);
    EXPECT_EQ(material.tagCapacity, 8);
    EXPECT_EQ(material.colors[0][0], 0.25f);
    EXPECT_EQ(material.colors[1][2], 0.75f);
    EXPECT_EQ(material.colors[3][3], 0.0f);
    EXPECT_EQ(material.colors[5][3], 1.0f);
    for (const TextureLayer& layer : material.layers) {
        EXPECT_EQ(layer.width, 256);
        EXPECT_EQ(layer.height, 256);
        EXPECT_EQ(layer.texture, NO_TEXTURE);
    }
}

TEST(MaterialRecord, AddTagGrowsByEight) {
    Material material;
    // The capacity starts at 8, yet the first tag already raises it to 16. It grows again when a
    // tag is added at a count of 8, so the ninth tag gives 24.
    const int32_t capacityAfter[10] = {16, 16, 16, 16, 16, 16, 16, 16, 24, 24};
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(material.addTag(TAG_PART + i, i * 10), i + 1);
        EXPECT_EQ(material.tagCapacity, capacityAfter[i]) << "after tag " << i + 1;
    }
    for (int32_t i = 0; i < 10; ++i) {
        // Reading all ten tags back shows that the growth at the ninth kept the earlier entries.
        EXPECT_EQ(material.tags[i].key, TAG_PART + i);
        EXPECT_EQ(material.tags[i].value, i * 10);
    }
    // 'part' in memory, little-endian: t, r, a, p.
    const char* bytes = reinterpret_cast<const char*>(&material.tags[0].key);
    // The length 4 is needed because the key has no terminating zero.
    EXPECT_EQ(std::string(bytes, 4), "trap");
}

// The hook is a plain function pointer and cannot capture a local, so the recorded names live at
// namespace scope.
std::vector<uint32_t> deletedTextures;
void recordDeletion(uint32_t texture) { deletedTextures.push_back(texture); }

TEST(MaterialRecord, CopiesCarryNoTexturesAndOnlyNamesAreDeleted) {
    deletedTextures.clear();
    deleteMaterialTexture = recordDeletion;
    {
        Material source;
        source.addTag(TAG_PART, 3);
        source.colors[2][1] = 0.5f;
        source.layers[0].texture = 11;
        source.layers[2].texture = 13;
        source.layers[1].width = 64;
        Material copy(source);
        EXPECT_EQ(copy.tagCount, 1);
        EXPECT_EQ(copy.tagCapacity, 16);
        EXPECT_NE(copy.tags, source.tags);
        EXPECT_EQ(copy.tags[0].value, 3);
        EXPECT_EQ(copy.colors[2][1], 0.5f);
        EXPECT_EQ(copy.layers[1].width, 64);
        // If the copy kept the names, both destructors would delete textures 11 and 13.
        for (const TextureLayer& layer : copy.layers) EXPECT_EQ(layer.texture, NO_TEXTURE);
    }
    // The inner block has ended, so both destructors have already run through the hook; clearing
    // it earlier would lose the deletions being checked.
    deleteMaterialTexture = nullptr;
    // The copy deleted nothing; the source deleted its names, layer 2 first.
    EXPECT_EQ(deletedTextures, (std::vector<uint32_t>{13, 11}));
}

}  // namespace
