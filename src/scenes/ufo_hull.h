// The procedural UFO hull: a saucer built at start-up from generated primitives (two lens
// halves and a ring of nine small cylinders, four of them carved by a ring of bent fins).
// The UFO scene builds it before loading its file model and draws it instead of the file
// model while SceneParams.UfoHullShown is set (never during the show).
#pragma once
#include <cstdint>

#include "mesh/mesh.h"
#include "solid/solid.h"

// The built meshes. Whoever builds them owns them.
struct UfoHullMeshes {
    Mesh* lowerLens = nullptr;
    Mesh* upperLens = nullptr;
    Mesh* hull = nullptr;  // five plain and four carved cylinders around the z axis
};

// The two inputs of the carving, in their final place before the difference: the plain
// cylinder (radius 5.47, height 40, 27 slices, 7 stacks) and the ring of seven bent fins.
Mesh* makeCarvingCylinder();
Mesh* makeFinRing();

// Builds the three meshes, releasing every intermediate mesh. *report is the carving's: if
// it gave up (the four carved cylinders are then missing from the hull) or its inputs met
// other than along a closed curve, it says so.
UfoHullMeshes buildUfoHullMeshes(SubtractReport* report = nullptr);
void releaseUfoHullMeshes(UfoHullMeshes& meshes);

// Bytes of the hull's vertex buffer: 98,304 vertices of 8 floats (position, the turned
// normal's x, y and -z, then u, v), enough for one fill of 32,768 faces.
constexpr int32_t UFO_HULL_BUFFER_BYTES = 0x300000;
constexpr int32_t UFO_HULL_BUFFER_VERTICES = UFO_HULL_BUFFER_BYTES / 32;

// Writes the faces of `mesh` turned by the hull's rotation at scene time b into `buffer`,
// keeping only faces whose three corners have z (before the turn) in [zlow, zhigh].
// Returns the number of vertices kept (3 per face); stops at the buffer's capacity.
int32_t fillUfoHull(const Mesh& mesh, float b, float zlow, float zhigh, float* buffer);

// The scene's side: build with the vertex buffer, draw at scene time b (beats since the
// UFO scene's start), release everything.
void createUfoHull();
void drawUfoHull(float b);
void destroyUfoHull();
