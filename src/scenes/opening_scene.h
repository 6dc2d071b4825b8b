// The opening scene's elements and the rules that move them: fifty flyers (metaball
// clusters coming at the camera), six sprites (fractal quads receding from it) and the
// depth-sorted walk that draws them far to near and respawns each one when its flight
// is over; the scene record with the 120 flyer meshes. Nothing declared here calls
// OpenGL: the drawing is drawOpeningScene (scenes.h).
#pragma once
#include <cstdint>

#include "blob/bolb_base.h"
#include "mesh/vector.h"

class SimaBolb;

constexpr int FLYER_COUNT = 50;
constexpr int SPRITE_COUNT = 6;
constexpr int DEPTH_KEY_COUNT = FLYER_COUNT + SPRITE_COUNT;
constexpr int FLYER_SHAPES = 30;
constexpr int FLYER_LEVELS = 4;  // level 0 coarsest (7 cells) .. level 3 finest (25 cells)
constexpr int FLYER_MESH_COUNT = FLYER_SHAPES * FLYER_LEVELS;  // mesh m = 4 shape + level
constexpr int CLUSTER_SOURCES = 7;

constexpr float FLYER_LIFE = 8.5f;    // flyer time from spawn to reaching the camera
constexpr float SPRITE_LIFE = 31.5f;  // scene time from spawn to the far end
constexpr float LAST_DRAWN_FLYER_SPAWN = 55.6f;  // flyers spawned later are never drawn
constexpr int32_t SPRITE_ID_FLAG = INT32_MIN;    // bit 31 marks a sprite's depth key

// Positions are in the scene's model units (x, y across, z away from the camera);
// times in beats of the scene (sprites) or of the flyer clock (flyers).
struct Flyer {
    float x, y, spawnTime, spinX, spinY, spinZ, size;
};
struct Sprite {
    float x, y, spawnTime, spin;
};
// key grows with the distance from the camera; id is the flyer index, or the sprite
// index with SPRITE_ID_FLAG set (negative).
struct DepthKey {
    float key;
    int32_t id;
};

// The movable state of the scene: the arrays are owned by whoever made the record.
struct OpeningElements {
    Flyer* flyers;       // FLYER_COUNT
    Sprite* sprites;     // SPRITE_COUNT
    DepthKey* depthKeys;  // DEPTH_KEY_COUNT
};

// The start-up placement from RandomTable entries 492.. (flyers) and 1332.. (sprites).
void placeFlyers(Flyer* flyers, const float* random, float aspectRatio);
void placeSprites(Sprite* sprites, const float* random);

// The next flight of flyer k / sprite j after the one that started at its spawnTime.
void respawnFlyer(Flyer& flyer, int k, const float* random, float aspectRatio);
void respawnSprite(Sprite& sprite, int j, const float* random);

// qsort comparator: far keys first. Keys closer than 0.00001 each compare as smaller
// than the other, so their order is whatever the sort makes of it.
int compareDepthKeys(const void* a, const void* b);

// Fills the depth keys for scene time b and flyer time e and sorts them far to near.
void sortDepthKeys(OpeningElements& elements, float b, float e);

// Level of detail of a flyer at distance metric d (distance / size * 4.5).
int flyerDetailLevel(float d);

// What drawing a flyer or a sprite means; the scene draws with OpenGL, tests record.
struct OpeningDrawer {
    void (*drawSprite)(void* context, int j, float b);
    void (*drawFlyer)(void* context, int k, float e);
    void* context;
};

// One frame's walk: sorts the keys, then goes from far to near drawing each enabled
// element (flyers only while spawned at or before LAST_DRAWN_FLYER_SPAWN) and respawning
// those whose flight is over. A disabled kind is neither drawn nor respawned.
void walkOpeningElements(OpeningElements& elements, float b, float e, bool spritesEnabled,
                         bool flyersEnabled, float aspectRatio, const float* random,
                         const OpeningDrawer& drawer);

// The respawns of one frame's walk without its drawing: every enabled element whose
// flight is over at b (sprites) or e (flyers) starts its next one, as the walk does.
void respawnOpeningElements(OpeningElements& elements, float b, float e, bool spritesEnabled,
                            bool flyersEnabled, float aspectRatio, const float* random);

// One flyer as drawn at flyer time e: nothing when visible is false.
struct FlyerView {
    bool visible;
    float u;      // 1 at the far end of the flight, 0 at the camera
    float z;      // depth in model units
    float alpha;  // fade-in: 1 once u < 0.3
    int level;
    int mesh;
};
FlyerView viewFlyer(const Flyer& flyer, int k, float e);

// Writes the flyer mesh's vertices (position, normal from the polygonizer) turned by
// `rotation` and shaded for view point `eye` into `out`: 9 floats per vertex (position,
// colour, cube-map coordinate). Returns the number of vertices written (at most
// `capacity`, whole triangles only).
int transformFlyerMesh(const BlobTriangle* triangles, int triangleCount,
                       const RotationMatrix& rotation, const Vec3& eye, float* out,
                       int capacity);

// The scene record: the flyer meshes, the element arrays and the scratch for one flyer's
// vertices. Every block is allocated once by newOpeningScene; the frame loop allocates
// nothing.
struct OpeningScene {
    BlobTriangle* meshData;                        // the 120 meshes back to back
    BlobTriangle* meshStart[FLYER_MESH_COUNT];     // start of mesh m in meshData
    int32_t meshTriangles[FLYER_MESH_COUNT];       // triangle count of mesh m
    ParticlePosition clusterSources[CLUSTER_SOURCES];  // scratch for building one mesh
    float* flyerVertices;        // one transformed flyer mesh, 9 floats per vertex
    int flyerVertexCapacity;     // vertices that fit in flyerVertices
    Flyer* flyers;
    Sprite* sprites;
    DepthKey* depthKeys;
    SimaBolb* lodBolbs[FLYER_LEVELS];  // the mesh builders, one per level of detail
    int32_t lodCells[FLYER_LEVELS];    // 7, 13, 19, 25
    bool ready;                  // every block allocated and every mesh built
};

// Builds the scene record from RandomTable and AspectRatio (no OpenGL calls). Mesh m of
// shape s and level l lies in x, y in [-0.5, 0.5], z in [0, 1] after its 1 / cells scaling.
OpeningScene* newOpeningScene();
void deleteOpeningScene(OpeningScene* scene);
OpeningElements openingElements(OpeningScene& scene);

// The CPU side of drawing flyer k at flyer time e: its view, and its mesh turned and
// shaded into scene.flyerVertices. Returns the vertex count (0 when not visible).
int prepareFlyer(OpeningScene& scene, int k, float e, FlyerView* view);
