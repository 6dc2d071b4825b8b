// The opening scene's flyer meshes and vertex scratch, shared by the scene record
// (opening_scene.cpp) and the code that builds and transforms the meshes
// (opening_flyers.cpp). transformFlyerMesh and prepareFlyer are in opening_scene.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scenes/opening_scene.h"

// Cells of the mesh builders, level 0 (coarsest) to 3.
constexpr int32_t LOD_CELLS[FLYER_LEVELS] = {7, 13, 19, 25};
// The flyer vertex scratch: 36-byte vertices, enough for the largest mesh of the show.
constexpr size_t FLYER_VERTEX_BYTES = 2144952;
constexpr int FLOATS_PER_FLYER_VERTEX = 9;

// A RandomTable entry in [0, 1) mapped to [-1, 1).
inline float unitSigned(float r) { return 2.0f * r - 1.0f; }

// Builds the 120 meshes with the scene's four SimaBolbs (lodBolbs, lodCells set) into
// meshData, meshStart and meshTriangles; false when a block could not be allocated
// (reported through platform::fatalError or AllocAligned).
bool buildFlyerMeshes(OpeningScene& scene);
