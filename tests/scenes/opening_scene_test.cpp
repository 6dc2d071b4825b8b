// The opening scene's element rules: the depth-sorted walk, drawing and respawning,
// the level of detail, the flyer vertex shading, and the meshes built at start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenes/opening_scene.h"
#include "shell/aligned.h"

namespace {

// Records what the walk draws, in order.
struct DrawLog {
    struct Entry {
        bool sprite;
        int index;
    };
    std::vector<Entry> entries;
    static void sprite(void* log, int j, float) {
        static_cast<DrawLog*>(log)->entries.push_back({true, j});
    }
    static void flyer(void* log, int k, float) {
        static_cast<DrawLog*>(log)->entries.push_back({false, k});
    }
    OpeningDrawer drawer() { return OpeningDrawer{sprite, flyer, this}; }
    int count(bool sprite, int index) const {
        int n = 0;
        for (const Entry& e : entries) n += e.sprite == sprite && e.index == index;
        return n;
    }
};

// Flyers and sprites in a known state; the random table is the show's.
class OpeningWalkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
    void SetUp() override {
        placeFlyers(flyers, RandomTable, ASPECT);
        placeSprites(sprites, RandomTable);
        elements = OpeningElements{flyers, sprites, keys};
    }
    void walk(float b, float e, bool spritesOn, bool flyersOn) {
        walkOpeningElements(elements, b, e, spritesOn, flyersOn, ASPECT, RandomTable,
                            log.drawer());
    }
    static constexpr float ASPECT = 16.0f / 9.0f;
    Flyer flyers[FLYER_COUNT];
    Sprite sprites[SPRITE_COUNT];
    DepthKey keys[DEPTH_KEY_COUNT];
    OpeningElements elements{};
    DrawLog log;
};

DepthKey key(float k, int id) { return DepthKey{k, id}; }

TEST(CompareDepthKeys, FarKeysFirstAndNearTiesBothSmaller) {
    struct Case {
        float a, b;
        int expected;
    };
    const Case cases[] = {
        {100.0f, 20.0f, -1},      // a is farther: it goes first
        {20.0f, 100.0f, 1},       //
        {50.0f, 50.0f, -1},       // equal keys: each is "smaller"
        {50.0f, 50.000004f, -1},  // closer than 0.00001, both ways
        {50.000004f, 50.0f, -1},  //
        {0.0f, 0.00002f, 1},      // just beyond the tolerance
        {0.00002f, 0.0f, -1},
    };
    for (const Case& c : cases) {
        const DepthKey a = key(c.a, 0), b = key(c.b, 1);
        EXPECT_EQ(compareDepthKeys(&a, &b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST_F(OpeningWalkTest, KeysAreSortedFarToNearWithSpritesFlagged) {
    // Flyer k is k/49 of its way in; sprite j at depth 10 + 130 d with d = j / 5.
    for (int k = 0; k < FLYER_COUNT; ++k) flyers[k].spawnTime = -8.5f * k / 49.0f;
    for (int j = 0; j < SPRITE_COUNT; ++j) sprites[j].spawnTime = -31.5f * j / 5.0f;
    sortDepthKeys(elements, 0.0f, 0.0f);
    int sprites = 0;
    for (int n = 0; n < DEPTH_KEY_COUNT; ++n) {
        if (n > 0) {
            EXPECT_GE(keys[n - 1].key, keys[n].key) << n;
        }
        const int32_t id = keys[n].id;
        if (id < 0) {
            const int j = id & ~SPRITE_ID_FLAG;
            ASSERT_LT(j, SPRITE_COUNT);
            EXPECT_NEAR(keys[n].key, 10.0f + 130.0f * j / 5.0f, 1e-3f);
            ++sprites;
        } else {
            ASSERT_LT(id, FLYER_COUNT);
            EXPECT_NEAR(keys[n].key, 150.0f * (1.0f - id / 49.0f), 1e-3f);
        }
    }
    EXPECT_EQ(sprites, SPRITE_COUNT);
    EXPECT_EQ(keys[0].id, 0);  // the newest flyer is the farthest element
}

TEST_F(OpeningWalkTest, WalkDrawsInSortedOrder) {
    for (int k = 0; k < FLYER_COUNT; ++k) flyers[k].spawnTime = -8.0f * k / 49.0f;
    for (int j = 0; j < SPRITE_COUNT; ++j) sprites[j].spawnTime = -30.0f * j / 5.0f;
    walk(0.0f, 0.0f, true, true);
    ASSERT_EQ(log.entries.size(), static_cast<size_t>(DEPTH_KEY_COUNT));
    for (int n = 0; n < DEPTH_KEY_COUNT; ++n) {
        const int32_t id = keys[n].id;
        EXPECT_EQ(log.entries[n].sprite, id < 0) << n;
        EXPECT_EQ(log.entries[n].index, id < 0 ? (id & ~SPRITE_ID_FLAG) : id) << n;
    }
}

TEST_F(OpeningWalkTest, LateFlyerIsNeverDrawnButRespawns) {
    const float e = 70.0f;
    flyers[3].spawnTime = 55.7f;   // spawned after 55.6, its flight is over at e = 64.2
    flyers[4].spawnTime = 55.59f;  // the last one that is still drawn
    flyers[5].spawnTime = 62.0f;   // late and still in flight
    walk(0.0f, e, false, true);
    EXPECT_EQ(log.count(false, 3), 0);
    EXPECT_EQ(log.count(false, 5), 0);
    EXPECT_EQ(log.count(false, 4), 1);
    EXPECT_FLOAT_EQ(flyers[3].spawnTime, 55.7f + 8.5f);
    EXPECT_FLOAT_EQ(flyers[4].spawnTime, 55.59f + 8.5f);
    EXPECT_FLOAT_EQ(flyers[5].spawnTime, 62.0f);  // not over yet
}

TEST_F(OpeningWalkTest, DisabledKindsNeitherDrawNorRespawn) {
    for (Sprite& s : sprites) s.spawnTime = 10.0f;  // every flight long over at b = 50
    for (Flyer& f : flyers) f.spawnTime = 30.0f;    // and at e = 40
    walk(50.0f, 40.0f, false, false);
    EXPECT_TRUE(log.entries.empty());
    for (const Sprite& s : sprites) EXPECT_FLOAT_EQ(s.spawnTime, 10.0f);
    for (const Flyer& f : flyers) EXPECT_FLOAT_EQ(f.spawnTime, 30.0f);

    walk(50.0f, 40.0f, true, false);  // sprites alone: they respawn, the flyers still do not
    for (const Sprite& s : sprites) EXPECT_FLOAT_EQ(s.spawnTime, 10.0f + 31.5f);
    for (const Flyer& f : flyers) EXPECT_FLOAT_EQ(f.spawnTime, 30.0f);
}

TEST_F(OpeningWalkTest, RespawnedFlyersStayInTheFieldAndTheLastComeDownTheMiddle) {
    for (int k = 0; k < FLYER_COUNT; ++k) {
        Flyer f = flyers[k];
        f.spawnTime = 40.0f + 0.1f * k;  // next flights start at 48.5 .. 53.4
        respawnFlyer(f, k, RandomTable, ASPECT);
        EXPECT_LE(std::fabs(f.x), 35.0f * ASPECT);
        EXPECT_LE(std::fabs(f.y), 35.0f);
        EXPECT_GE(f.size, 2.0f);
        EXPECT_LE(f.size, 7.0f);
        EXPECT_FALSE(f.x == 0.0f && f.y == 0.0f) << k;

        f.spawnTime = 47.1f;  // next flight starts at 55.6 > 55.515
        respawnFlyer(f, k, RandomTable, ASPECT);
        EXPECT_EQ(f.x, 0.0f);
        EXPECT_EQ(f.y, 0.0f);
    }
}

TEST(FlyerDetail, LevelBoundaries) {
    struct Case {
        float d;
        int level;
    };
    const Case cases[] = {{0.0f, 3},  {14.999f, 3}, {15.0f, 2}, {44.999f, 2},
                          {45.0f, 1}, {74.999f, 1}, {75.0f, 0}, {1000.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(flyerDetailLevel(c.d), c.level) << c.d;
}

TEST(FlyerDetail, ViewPicksTheMeshOfItsShapeAndFadesIn) {
    // On the axis at depth z = 150 u the distance metric is z / size * 4.5: with u = 0.5
    // and size 45 it is exactly 7.5 (level 3); with size 15 it is 22.5 (level 2).
    Flyer f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f};
    FlyerView near = viewFlyer(f, 33, 4.25f);
    ASSERT_TRUE(near.visible);
    EXPECT_FLOAT_EQ(near.z, 75.0f);
    EXPECT_EQ(near.level, 3);
    EXPECT_EQ(near.mesh, 3 + 4 * 3);  // flyer 33 has shape 3
    f.size = 15.0f;
    EXPECT_EQ(viewFlyer(f, 33, 4.25f).level, 2);

    // Fully opaque from u < 0.3, fading in before; nothing before spawn or past the camera.
    EXPECT_FLOAT_EQ(viewFlyer(f, 0, 8.5f * 0.8f).alpha, 1.0f);
    EXPECT_NEAR(viewFlyer(f, 0, 8.5f * 0.5f).alpha, 0.5f * 1.4285714f, 1e-5f);
    EXPECT_NEAR(viewFlyer(f, 0, 0.0f).alpha, 0.0f, 1e-6f);
    EXPECT_FALSE(viewFlyer(f, 0, -0.1f).visible);
    EXPECT_FALSE(viewFlyer(f, 0, 8.6f).visible);
}

TEST(FlyerVertices, ShadingAndReflection) {
    // One triangle, normals along +x, -x and +z, no rotation, seen from (0, 0, 10).
    BlobTriangle triangle{};
    const Vec3 normals[3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int v = 0; v < 3; ++v) {
        triangle.vertex[v].position = Vec3{0.1f * v, 0.2f, 0.75f};
        triangle.vertex[v].normal = normals[v];
    }
    const RotationMatrix identity = makeRotationMatrix(0.0f, 0.0f, 0.0f);
    float out[3 * 9];
    ASSERT_EQ(transformFlyerMesh(&triangle, 1, identity, Vec3{0, 0, 10}, out, 3), 3);
    const float expected[3][9] = {
        // position (z - 0.5), colour, reflection of v = (0, 0, -10) about the normal
        {0.0f, 0.2f, 0.25f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {0.1f, 0.2f, 0.25f, 0.0f, 0.0f, 0.32f, 0.0f, 0.0f, 1.0f},
        {0.2f, 0.2f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f},
    };
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[9 * v + i], expected[v][i], 1e-6f) << v << "," << i;

    // A quarter turn about z carries the +x normal to +y: green instead of red.
    const RotationMatrix quarter = makeRotationMatrix(0.0f, 0.0f, 1.5707964f);
    transformFlyerMesh(&triangle, 1, quarter, Vec3{0, 0, 10}, out, 3);
    EXPECT_NEAR(out[3], 0.0f, 1e-6f);
    EXPECT_NEAR(out[4], 0.2f, 1e-6f);
}

// Every vertex follows the one formula bit for bit, whether it is done alone or with
// three others: a mesh of five triangles, turned and seen from off the axis.
TEST(FlyerVertices, EveryVertexBitExactWithTheFormula) {
    BlobTriangle triangles[5];
    for (int t = 0; t < 5; ++t) {
        for (int v = 0; v < 3; ++v) {
            const float a = 0.37f * (3 * t + v) + 0.1f;
            Vec3 n{std::cos(a) * 0.6f, std::sin(a), 0.3f - 0.1f * v};
            normalize(n);
            triangles[t].vertex[v] = BlobVertex{Vec3{0.1f * t - 0.3f, 0.05f * v, 0.2f * t}, n};
        }
    }
    const RotationMatrix m = makeRotationMatrix(0.7f, -1.3f, 2.1f);
    const Vec3 eye{3.5f, -12.0f, 40.0f};
    float out[15 * 9];
    ASSERT_EQ(transformFlyerMesh(triangles, 5, m, eye, out, 15), 15);
    for (int i = 0; i < 15; ++i) {
        const BlobVertex& in = triangles[i / 3].vertex[i % 3];
        const Vec3 p = rotate(m, Vec3{in.position.x, in.position.y, in.position.z - 0.5f});
        const Vec3 n = rotate(m, in.normal);
        const Vec3 v{-eye.x, -eye.y, -eye.z};
        const float d2 = 2.0f * (n.x * v.x + n.y * v.y + n.z * v.z);
        Vec3 r{d2 * n.x - v.x, d2 * n.y - v.y, d2 * n.z - v.z};
        normalize(r);
        const float blue = -(0.5f * n.z + n.y + n.x) * 0.8f;
        const float expected[9] = {p.x, p.y, p.z,
                                   (n.x > 0 ? n.x : 0.0f) * 0.2f, (n.y > 0 ? n.y : 0.0f) * 0.2f,
                                   (blue > 0 ? blue : 0.0f) * 0.4f, r.x, r.y, r.z};
        for (int c = 0; c < 9; ++c) EXPECT_EQ(out[9 * i + c], expected[c]) << i << "," << c;
    }
}

TEST(FlyerVertices, ScratchTooSmallKeepsWholeTrianglesOnly) {
    BlobTriangle triangles[2] = {};
    for (BlobTriangle& t : triangles)
        for (BlobVertex& v : t.vertex) v.normal = Vec3{0, 1, 0};
    float out[5 * 9 + 1];
    out[5 * 9] = 12345.0f;  // guard just past the capacity
    EXPECT_EQ(transformFlyerMesh(triangles, 2, makeRotationMatrix(0, 0, 0), Vec3{1, 2, 3}, out, 5), 3);
    EXPECT_EQ(out[5 * 9], 12345.0f);
}

// The 120 meshes, built once for the suite (the same construction the show runs).
class FlyerMeshTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
        scene = newOpeningScene();
    }
    static void TearDownTestSuite() {
        deleteOpeningScene(scene);
        scene = nullptr;
    }
    static OpeningScene* scene;
};
OpeningScene* FlyerMeshTest::scene = nullptr;

TEST_F(FlyerMeshTest, EveryMeshFitsTheUnitBoxAndFinerLevelsHaveMoreTriangles) {
    ASSERT_TRUE(scene->ready);
    const BlobTriangle* next = scene->meshData;
    for (int m = 0; m < FLYER_MESH_COUNT; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(scene->meshStart[m], next);  // back to back
        ASSERT_GT(scene->meshTriangles[m], 0);
        next += scene->meshTriangles[m];
        float minZ = 1.0f, maxZ = 0.0f;
        for (int t = 0; t < scene->meshTriangles[m]; ++t) {
            for (const BlobVertex& v : scene->meshStart[m][t].vertex) {
                ASSERT_LE(std::fabs(v.position.x), 0.5f);
                ASSERT_LE(std::fabs(v.position.y), 0.5f);
                ASSERT_GE(v.position.z, 0.0f);
                ASSERT_LE(v.position.z, 1.0f);
                minZ = std::fmin(minZ, v.position.z);
                maxZ = std::fmax(maxZ, v.position.z);
                const Vec3& n = v.normal;
                ASSERT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
            }
        }
        // The cluster sits around the middle slice.
        EXPECT_LT(minZ, 0.5f);
        EXPECT_GT(maxZ, 0.5f);
        if (m % FLYER_LEVELS > 0) {
            EXPECT_GT(scene->meshTriangles[m], scene->meshTriangles[m - 1]);
        }
    }
    // The vertex scratch holds the largest mesh.
    for (int m = 0; m < FLYER_MESH_COUNT; ++m)
        EXPECT_LE(3 * scene->meshTriangles[m], scene->flyerVertexCapacity);
}

}  // namespace
