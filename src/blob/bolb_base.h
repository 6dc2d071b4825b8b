// The blob base class and its slice-by-slice polygonizer.
//
// "Bolb" in BolbBase, ParticleBolb, SimaBolb and their files is spelled so on purpose:
// these are the classes' established names, used as written everywhere. Do not correct
// them to "Blob".
//
// A derived class supplies a scalar field (its value and its unit gradient anywhere);
// BolbBase owns a regular grid and turns the field's iso-surface into triangles one slab
// at a time. The grid is walked in slices of constant z: a new slice is sampled, the iso
// crossings on its edges are found, and the slab between the previous slice and the new
// one is polygonized with the 256-case table (blob/case_table.h). Only two slices stay in
// memory, so a driver can add slices for as long as it likes.
//
// Two independent layers (0 and 1) are extracted from the same samples at two iso levels.
//
// Grid: cellsX x cellsY cells, pointsX = cellsX + 1 by pointsY = cellsY + 1 points per
// slice. Point (column j, row i) of slice k lies at (j - halfX, i - halfY, k).
//
// Driver order, for every surface:
//   sliceIndex = 0; sampleSlice(0); findSliceCrossings(0, iso, layer) per layer in use;
//   sliceIndex = 1; then per further slice s = sliceIndex:
//     sampleSlice(s); findSliceCrossings(s, ...); findSlabCrossings(s, ...);
//     polygonizeSlab(...)   (extractSlab does these three for a layer, stepTwoLayers the
//     whole step for both layers); sliceIndex += 1.
// Setting sliceIndex to 0 and sampling slice 0 again restarts the surface.
//
// Output budgets: every operation that writes triangles takes the capacity of its output
// buffer in triangles and never writes past it. Triangles that do not fit are dropped (the
// surface is clipped) and counted in droppedTriangles, so a caller can see that its
// budget was too small.
#pragma once
#include <cstdint>

#include "mesh/vector.h"

// Four floats; blob users read x, y, z (field source centres, particle positions).
struct ParticlePosition {
    float x, y, z, w;
};

// The polygonizer's output: a position and the field's unit normal at it (pointing into
// the blob, towards higher field values).
struct BlobVertex {
    Vec3 position;
    Vec3 normal;
};

// Three vertices, 72 bytes. Winding carries no meaning; nothing culls blob faces.
struct BlobTriangle {
    BlobVertex vertex[3];
};
static_assert(sizeof(BlobTriangle) == 72, "BlobTriangle is 18 floats");

// One sample point of a slice, 16 floats: the record that stores the iso crossings found
// on the three edges leaving the point (to the next point in x, in y, and to the same point
// in the next slice). The sampled values themselves live in the contiguous arrays
// currentValues / previousValues, which the crossing searches and the case pass scan;
// position and value are written into the record when a crossing is stored in it, so that
// every record the polygonizer reads is complete. Fields of an edge that does not cross
// hold stale values and are never read.
struct SlicePoint {
    Vec3 position;       // x, y, z of the point
    float value;         // field value at the point
    Vec3 xEdgeNormal;    // unit normal at the crossing on the edge to the next point in x
    float xEdgeX;        // x of that crossing
    Vec3 yEdgeNormal;    // unit normal at the crossing on the edge to the next point in y
    float yEdgeY;        // y of that crossing
    Vec3 zEdgeNormal;    // unit normal at the crossing on the edge to this point in the next slice
    float zEdgeZ;        // z of that crossing
};
static_assert(sizeof(SlicePoint) == 64, "SlicePoint is 16 floats");

// Created with new, released with destroy() (which releases the blocks) followed by delete
// on the concrete class. There is no virtual destructor.
class BolbBase {
public:
    // Fills the grid fields and allocates the slice buffers (pointsX * pointsY * 64 bytes,
    // 256-byte aligned, zero-filled), the case blocks and the scratch blocks. sliceIndex is
    // set to 0; the driver sets it before every surface.
    BolbBase(int cellsX, int cellsY);

    // Virtual slots, in this order. Derived classes override the two field operations
    // and, for speed, their batch forms (the last two slots).

    // The field's value at (x, y, z).
    virtual float fieldValue(float x, float y, float z) = 0;
    // The field's unit gradient at (x, y, z), written into out.
    virtual void fieldNormal(float x, float y, float z, Vec3* out) = 0;
    // Makes the current slice the previous one (both layers) and samples slice z into the
    // new current slice; both layers see the same samples.
    virtual void sampleSlice(int z);
    // Finds the crossings of iso on the x and y edges of the layer's current slice z and
    // stores their coordinate and unit normal in the lower-index point of each edge.
    virtual void findSliceCrossings(int z, float iso, int layer);
    // Finds the crossings of iso on the z edges from slice z - 1 (the layer's previous
    // slice) to slice z, stored in the points of the previous slice.
    virtual void findSlabCrossings(int z, float iso, int layer);

    // Batch form of fieldValue for one slice: writes the field value of every point of
    // slice z into values, row by row (pointsX * pointsY floats, 64-byte aligned, with room
    // for 16 more floats past the end). The default calls fieldValue once per point; a
    // derived class may sample a whole slice in one pass instead, with the same operations
    // in the same order per point, so that every value is bit-identical to fieldValue's.
    virtual void fieldSlice(float z, float* values);
    // Batch form of fieldNormal: normals[n] = the unit normal at points[n] for n < count.
    // The crossing searches collect a slice's crossings and ask for their normals in one
    // call. The default calls fieldNormal once per point; an override must give the same
    // floats as fieldNormal.
    virtual void fieldNormals(const Vec3* points, int count, Vec3* normals);

    // Polygonizes the slab between the layer's previous and current slice into out
    // (capacity triangles at most, from its start). Returns the number written: the cell
    // pass first, then the x, y and z crack patches, all row-major.
    int polygonizeSlab(float iso, int layer, BlobTriangle* out, int capacity);

    // The layer's part of one slice step once slice s is sampled: findSliceCrossings,
    // findSlabCrossings and polygonizeSlab at iso. Returns the triangles written.
    int extractSlab(int s, float iso, int layer, BlobTriangle* out, int capacity);

    // One slice step for both layers (layer 0 at 0.4, layer 1 at secondIso) with
    // s = sliceIndex: sample, crossings and polygonize layer 0 into out, then layer 1 right
    // after it; sliceIndex += 1. Returns the triangles written (at most capacity).
    int stepTwoLayers(BlobTriangle* out, float secondIso, int capacity);

    // Releases every block of the object.
    void destroy();

    // One surface layer: its two newest slices and the case bytes of its two newest slabs.
    struct Layer {
        SlicePoint* currentSlice;
        SlicePoint* previousSlice;
        uint8_t* caseBlock;       // 2 * cellsX * cellsY bytes, 32-byte aligned
        uint8_t* currentCases;    // case bytes of the newest slab, row-major
        uint8_t* previousCases;   // case bytes of the slab before
    };

    int32_t sliceIndex;          // the slice that the next step samples; set by the driver
    int32_t cellsX, cellsY;
    int32_t pointsX, pointsY;    // cellsX + 1, cellsY + 1
    float halfX, halfY;          // cellsX * 0.5, cellsY * 0.5
    Layer layers[2];
    float* currentValues;        // field values of the newest slice, row by row
    float* previousValues;       // those of the slice before
    float* valueBlock;           // the block holding both value arrays
    uint8_t* belowPrevious;      // scratch of the crossing searches and the case pass: 1 where a
    uint8_t* belowCurrent;       //   point of the previous / current slice is below the level
    uint8_t* bitBlock;           // the block holding both
    int32_t* patchCandidates;    // scratch of polygonizeSlab: cells that may need a crack patch
    Vec3* crossingPoints;        // scratch of the crossing searches, room for 2 * points each:
    Vec3* crossingNormals;       //   where the normals are wanted, what fieldNormals gave,
    Vec3** crossingTargets;      //   and the record field each one goes to
    void* crossingBlock;         // the block holding the three
    int32_t droppedTriangles;    // triangles dropped for lack of room since the driver reset it

protected:
    // False when a block could not be allocated (the allocator has already reported it and
    // asked the program to quit); the operations then do nothing.
    bool blocksReady() const;
    // Asks fieldNormals for the count collected crossings and stores each normal.
    void storeCrossingNormals(int count);
    // Not virtual: release with destroy(), then delete the concrete (final) class.
    ~BolbBase() = default;
};
