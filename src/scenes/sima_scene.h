// The Sima blob scene's frame as numbers: five drifting metaball sources, two nested
// shells rebuilt from scratch, shaded white with a reflection vector for the cube map.
#pragma once
#include "blob/blob_render.h"
#include "blob/sima_bolb.h"
#include "mesh/vector.h"

constexpr int SIMA_SOURCE_COUNT = 5;
constexpr int SIMA_VERTEX_CAPACITY = 80000;  // vertexArray: 3,200,000 bytes
constexpr int SIMA_CELLS = 40;
constexpr float SIMA_RADIUS = 6.532f;
constexpr float SIMA_RADIUS_SQUARED = 42.66702651977539f;
constexpr float SIMA_OUTER_ISO = 0.4f;

struct SimaScene {
    ShadedVertex* vertexArray;                         // vertexCapacity vertices, 64-byte aligned
    int vertexCapacity;                                // SIMA_VERTEX_CAPACITY in the show
    ParticlePosition wobbleSources[SIMA_SOURCE_COUNT]; // the source centres of the current frame
    SimaBolb* blob;                                    // 40 cells, 40 slices
};

// Allocates the vertex array and builds the blob; false (and nothing kept) when a block
// could not be had, which the allocator has already reported.
bool createSimaSceneObjects(SimaScene* scene);
void destroySimaSceneObjects(SimaScene* scene);

// The inner shell's iso level at scene time s (beats): 0.5 .. 0.76, one cycle per 8 beats.
float simaSecondIso(float s);
// The point the reflections look from, (0, 0, 35) turned about x by s * 30 degrees.
Vec3 simaReflectionPoint(float s);
// The five source centres at scene time s, centred on the grid's axis and lifted to its
// middle slice (z = 20). Needs the RandomTable.
void simaWobble(float s, ParticlePosition* sources);

// Writes the 3 * triangles vertices: position, white, and the reflection of the direction
// to `eye` about the vertex normal as the cube-map coordinate.
void shadeSimaSurface(const BlobTriangle* triangles, int count, Vec3 eye, ShadedVertex* out);

// The CPU work of one frame at scene time s: wobble, both shells, shading into
// vertexArray. Returns the triangles ready to draw; a surface larger than the array is
// cut after the last whole triangle that fits.
int buildSimaFrame(SimaScene* scene, float s);
