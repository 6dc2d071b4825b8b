// Blob surfaces made ready for OpenGL client arrays: the 40-byte ShadedVertex layout, the
// shared BlobVertexArray of the particle scenes, and composeTube, which lays a particle
// blob's newest slabs into that array, shifted along z so the tube scrolls with the clock.
#pragma once
#include <cstddef>
#include <cstdint>

struct BlobTriangle;
class ParticleBolb;

// The layout handed to OpenGL with stride 40: position at 0, colour at 12, texture
// coordinate at 28 bytes.
struct ShadedVertex {
    float position[3];
    float colour[4];
    float texCoord[3];
};
static_assert(sizeof(ShadedVertex) == 40, "ShadedVertex is handed to OpenGL with stride 40");

constexpr size_t SHADED_VERTEX_STRIDE = sizeof(ShadedVertex);
constexpr size_t BLOB_VERTEX_ARRAY_BYTES = 22579200;
constexpr int BLOB_VERTEX_ARRAY_VERTICES = static_cast<int>(BLOB_VERTEX_ARRAY_BYTES / 40);
constexpr int BLOB_VERTEX_ARRAY_TRIANGLES = BLOB_VERTEX_ARRAY_VERTICES / 3;

// Shared by both particle scenes: created (zero-filled, 256-byte aligned) by the first
// particle scene's construction, released at its teardown. Rewritten from its start by
// every composeTube.
extern ShadedVertex* BlobVertexArray;
// Allocates BlobVertexArray; false when the block could not be had (already reported).
bool createBlobVertexArray();
void destroyBlobVertexArray();

// Advances the blob's slab ring to clock t (the ring's units: 100 slabs per unit) and
// writes its newest slabsShown slabs, newest first, into BlobVertexArray: shaded
// (shadeSlab) while ParticleSceneEnabled is set, plain (copySlab) otherwise. Returns the
// triangles written. A tube larger than the array is cut after the last whole triangle
// that fits; without a ring or an array nothing is written.
int composeTube(ParticleBolb* blob, float t);

// Writes vertexCount vertices: position (x, y, (z + zShift) * CameraDistanceScale), the
// normal in the first three colour components; alpha and texture coordinate untouched.
// Returns the bytes written (40 per vertex).
int copySlab(const BlobTriangle* slab, int vertexCount, ShadedVertex* out, float zShift);

// Writes vertexCount shaded vertices (see shadeSlabAt) at the music's current beat.
int shadeSlab(const BlobTriangle* slab, ShadedVertex* out, int freshness, int band,
              int vertexCount, float zShift);
// shadeSlab at a given beat. freshness 1 .. 100 (100 = newest slab) sets the alpha and
// ambient; band (the slice index / 5) picks the bright rings of the untextured look.
// Reads ParticleSceneTextured, ParticleSceneStart and CameraDistanceScale.
int shadeSlabAt(float beats, const BlobTriangle* slab, ShadedVertex* out, int freshness,
                int band, int vertexCount, float zShift);

// The alpha and ambient level that shadeSlab gives a slab of the given freshness.
struct SlabShade {
    float alpha;
    float ambient;
};
SlabShade slabShade(float beats, int freshness);
