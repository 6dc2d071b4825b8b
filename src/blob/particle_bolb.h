// ParticleBolb: a few particles moving in a plane, their two-dimensional metaball field
// stacked along z (z is time, one slice per time step), polygonized slab by slab as the
// scene's clock advances. The newest slabs live in a SlabRing from which the renderer
// (blob/blob_render.h) draws the last slabsShown of them as one tube.
#pragma once
#include <cstdint>

#include "blob/bolb_base.h"

class ParticleBolb;

// Writes the positions of all particles at `time` (the callback's own units) into out.
// source is the scene's object, passed through unchanged. Only x and y are read.
using PositionCallback = void (*)(void* source, float time, ParticlePosition* out);

// Produces the next slab into out (room for one slot budget) and returns its bytes.
using FillSlabFunction = int (*)(ParticleBolb* owner, int fillArgument, BlobTriangle* out,
                                 float timeStep);

// Polygonized slabs stored back to back in one wrapping byte region. A slab that starts
// near the end of the region runs on into one spare slot budget past it; the next slab
// starts at the wrapped offset. With every slab within the slot budget, the newest
// slotCount - 1 slabs never overlap.
struct SlabRing {
    int32_t slotCount;        // slabsShown + 1
    int32_t capacityBytes;    // the wrapping region: slotCount * slot budget
    ParticleBolb* owner;      // passed to fillSlab
    int32_t fillArgument;     // 0, passed to fillSlab
    uint8_t* buffer;          // capacityBytes + one slot budget, 16-byte aligned
    int32_t* slotBytes;       // bytes written into each slot
    BlobTriangle** slotStart; // start of each slot inside buffer
    FillSlabFunction fillSlab;
    int32_t currentSlot;      // slot of the newest slab
    int32_t currentOffset;    // byte offset of the newest slab in buffer
    float time;               // ring time: timeStep per slab produced; always past the
                              // last clock asked for
    float timeStep;           // 0.01
    int32_t slotBudget;       // bytes one slab may take
    int32_t releasedTo;       // offset up to which the pages behind the oldest slab have
                              // been handed back to the system

    // Produces every slab whose time the clock t has reached (at least one when
    // t >= time, none when the clock is behind the ring) and returns the bytes of the
    // slot that belongs to t, its start through slot. Slabs the owner left pending
    // (ParticleBolb::skipTo) are built first.
    int advanceTo(float t, BlobTriangle** slot);
    // How many slabs the clock t has reached (0 when it is behind the ring), with `time`
    // moved past t as advanceTo moves it; nothing is produced.
    int stepsTo(float t);
    // Makes the slot after the newest slab the newest one, starting where that slab
    // ends, and returns its start.
    BlobTriangle* nextSlot();
    // The slot of the slab `age` slabs before the newest (age 0: currentSlot), wrapping.
    int slotBefore(int age) const;
    // Hands back the pages of the region no slot refers to (from the end of the newest
    // slab to the start of the oldest), once SLAB_RING_RELEASE_BYTES more of it have been
    // left behind. The writing cursor sweeps the whole region while only the slabs
    // of the last slotCount steps are live; without this every page it ever touched
    // would stay resident.
    void releaseDeadPages();
};

// Dead ring bytes gathered before their pages are handed back to the system.
constexpr int32_t SLAB_RING_RELEASE_BYTES = 1 << 20;

// Allocates the ring and produces its first slab into slot 0 (time 0). Null when any of
// its blocks cannot be had; nothing is left allocated then.
SlabRing* createSlabRing(int slotCount, int capacityBytes, ParticleBolb* owner, float timeStep,
                         int slotBudget, FillSlabFunction fillSlab);
void destroySlabRing(SlabRing* ring);

constexpr int PARTICLE_BOLB_CELLS = 56;
constexpr float PARTICLE_FIELD_RADIUS_SQUARED = 20.1f;

class ParticleBolb final : public BolbBase {
public:
    // Grid 56 x 56 cells (x and y from -28 to 28). Reads the positions at 0, 1, 2 and 3
    // time steps, samples slice 0 and creates the ring, which produces the first slab.
    ParticleBolb(int particleCount, void* positionSource, PositionCallback callback);

    // 0.5 * sum of 20.1 / (|p - c|^2 + 20.1) over the particles at positionsCurrent;
    // z is not used.
    float fieldValue(float x, float y, float z) override;
    // The unit gradient of the field with the centres moved along z by their velocity,
    // so that crossings between two slices get the normal of the swept tube.
    void fieldNormal(float x, float y, float z, Vec3* out) override;
    // fieldValue for every point of a slice in one pass, bit-identical per point.
    void fieldSlice(float z, float* values) override;

    // One step of the space-time surface: shifts the positions back one step, asks the
    // callback for the positions three steps ahead, samples slice sliceIndex and
    // polygonizes the new slab into out (at most pointsX * pointsY triangles).
    static int fillNextSlab(ParticleBolb* owner, int ignored, BlobTriangle* out, float dt);

    // The callback time asked for slice k: (k + 3) dt while ParticleSceneTextured is set
    // (which also records k in syncSlice); afterwards each slice advances 1.5 steps.
    float callbackTime(int k, float dt);

    // Advances the surface to clock t as the ring's advanceTo would, without polygonizing:
    // the positions of every slab are asked for in order (a simulation behind the
    // callback steps as it would) and kept, and the slabs wait. The ring's next advanceTo
    // builds them, or only the newest ones when more are waiting than the renderer can
    // draw: a far jump of the clock costs one tube, not every slab on the way.
    void skipTo(float t);
    // Builds the slabs skipTo left waiting, bit-identical to slabs produced one by one:
    // the newest slotCount (two more before them prime the polygonizer's previous slice
    // and case bytes) or all of them when fewer wait.
    void buildPendingSlabs();
    // Back to the state construction left: the positions asked for from time 0, slice 0
    // sampled, the ring emptied and its first slab produced, nothing waiting. The
    // callback's source and ParticleSceneTextured must be back as they were then too.
    void restart();

    // Releases the ring, the position blocks and the base's blocks.
    void destroy();

    int32_t particleCount;
    int32_t slabsShown;               // 100: newest slabs the renderer draws
    void* positionSource;
    float isoLevel;                   // 0.45
    uint32_t syncSlice;               // slice of the last step taken while textured
    float timeStep;                   // 0.01
    SlabRing* slabRing;               // null when it could not be allocated
    ParticlePosition* positionsNext;      // one step after the slice being sampled
    ParticlePosition* positionsCurrent;   // the slice being sampled
    ParticlePosition* positionsPrevious;  // one step before
    ParticlePosition* positionsOlder;     // two steps before (start of the block)
    PositionCallback positionCallback;
    // The positions the callback gave for the newest POSITION_HISTORY slices: slice k's
    // (those of positionsNext when slab k was made) at k mod POSITION_HISTORY; slices -3
    // to 0 are the four asked for at construction. Null when it could not be allocated
    // (skipTo then produces the slabs).
    ParticlePosition* positionHistory;
    int32_t pendingSlabs;             // slabs skipTo counted and the ring has not built

    // Room for the ring's slots, the two priming slabs and the three position sets
    // before the oldest of them.
    static constexpr int POSITION_HISTORY_SPARE = 8;
    int positionHistoryLength() const { return slabsShown + 1 + POSITION_HISTORY_SPARE; }

private:
    ParticlePosition* historyEntry(int slice);
    // Shifts the position arrays back one step and asks the callback for slice k's.
    void takePositions(int k, float dt);
    // The four position arrays as they were when slab k was made, from the history.
    void loadPositions(int k);
    // Samples slice k with the positions in place and polygonizes slab k into out.
    int buildSlab(int k, BlobTriangle* out);
    // The constructor's steps after the allocation: positions from time 0, slice 0.
    void startSurface();
};

// destroy() then delete.
void destroyParticleBolb(ParticleBolb* blob);
