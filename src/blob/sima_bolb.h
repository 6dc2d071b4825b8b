// The plain three-dimensional metaball object: a few spherical field sources of one common
// radius inside a cubic BolbBase grid. A build walks every slice of the grid and writes the
// whole surface into the object's own triangle buffer.
//
// Grid coordinates: x and y from -cells/2 to cells/2, z from 0 to cells, one unit per cell;
// source centres are given in the same units.
#pragma once
#include "blob/bolb_base.h"

constexpr int SIMA_MAX_SOURCES = 64;  // the sources block holds 64 ParticlePositions

class SimaBolb final : public BolbBase {
public:
    // A grid of cells x cells cells and cells slices, sources of the given radius (the
    // caller passes radius * radius as radiusSquared, or the constant it keeps for it).
    // Allocates the triangle buffer: pointsX * pointsY triangles per slab, cells slabs.
    SimaBolb(int cells, float radius, float radiusSquared);

    // 0.5 * sum over the sources of r^2 / (|p - c|^2 + r^2): 0.5 at a lone source's centre,
    // 0.25 at distance r.
    float fieldValue(float x, float y, float z) override;
    // The unit gradient, pointing towards higher field values (into the blob).
    void fieldNormal(float x, float y, float z, Vec3* out) override;
    // The whole slice in one pass, values bit-identical to fieldValue.
    void fieldSlice(float z, float* values) override;
    // Four normals at a time, bit-identical to fieldNormal.
    void fieldNormals(const Vec3* points, int count, Vec3* normals) override;

    // Copies count sources (at most SIMA_MAX_SOURCES; more are ignored) and builds the
    // iso-surface of layer 0 over all slices into triangles. Returns the triangle count;
    // the triangles lie contiguously from the start of triangles. A surface larger than
    // the buffer is clipped; droppedTriangles then tells how many did not fit.
    int buildSurface(const ParticlePosition* sources, int count, float iso);

    // The same with two layers: 0.4 and secondIso. Within each slab the triangles of the
    // 0.4 layer come first, then those of the second layer.
    int buildTwoLayerSurface(const ParticlePosition* sources, int count, float secondIso);

    // Releases sources and triangles, then the BolbBase blocks. The owner then deletes
    // the object.
    void destroy();

    int32_t sourceCount;          // sources in use; set by the builds
    int32_t sliceCount;           // slabs a build walks (= cells: the grid is a cube)
    float radiusSquared;          // r^2 of the sources' falloff
    float radius;                 // r
    BlobTriangle* triangles;      // output of a build
    ParticlePosition* sources;    // source centres, 1024-byte block aligned to 64
    int32_t triangleCapacity;     // size of triangles: pointsX * pointsY * sliceCount

private:
    // Copies up to SIMA_MAX_SOURCES sources into the block and resets the dropped count;
    // false when the object's blocks are missing.
    bool takeSources(const ParticlePosition* newSources, int count);
};
