#include "blob/particle_bolb.h"

#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "platform/platform.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

constexpr int SLABS_SHOWN = 100;
constexpr float PARTICLE_ISO_LEVEL = 0.45f;
constexpr float PARTICLE_TIME_STEP = 0.01f;
constexpr int MAX_SLICE_POINTS = 64;  // room for one row of the widest grid in fieldSlice

// The smallest page size of the platforms; a larger one only leaves a few pages resident.
constexpr uintptr_t PAGE_BYTES = 4096;

// The mathematical modulo: -1 wraps to count - 1.
int wrapSlot(int slot, int count) {
    int r = slot % count;
    return r < 0 ? r + count : r;
}

}  // namespace

// ---- SlabRing ------------------------------------------------------------------------

SlabRing* createSlabRing(int slotCount, int capacityBytes, ParticleBolb* owner, float timeStep,
                         int slotBudget, FillSlabFunction fillSlab) {
    SlabRing* ring = new (std::nothrow) SlabRing{};
    if (!ring) return nullptr;
    ring->slotCount = slotCount;
    ring->capacityBytes = capacityBytes;
    ring->owner = owner;
    ring->fillArgument = 0;
    ring->fillSlab = fillSlab;
    ring->timeStep = timeStep;
    ring->slotBudget = slotBudget;
    ring->slotBytes = static_cast<int32_t*>(AllocAligned(4, slotCount * sizeof(int32_t)));
    ring->slotStart =
        static_cast<BlobTriangle**>(AllocAligned(alignof(BlobTriangle*), slotCount * sizeof(BlobTriangle*)));
    ring->buffer = static_cast<uint8_t*>(
        AllocAligned(16, static_cast<size_t>(capacityBytes) + static_cast<size_t>(slotBudget)));
    if (!ring->slotBytes || !ring->slotStart || !ring->buffer) {
        destroySlabRing(ring);
        return nullptr;
    }
    BlobTriangle* first = reinterpret_cast<BlobTriangle*>(ring->buffer);
    ring->slotBytes[0] = fillSlab(owner, 0, first, timeStep);
    ring->slotStart[0] = first;
    ring->currentSlot = 0;
    ring->currentOffset = 0;
    ring->time = 0.0f;
    ring->releasedTo = 0;
    return ring;
}

void destroySlabRing(SlabRing* ring) {
    if (!ring) return;
    FreeAligned(ring->buffer);
    FreeAligned(ring->slotStart);
    FreeAligned(ring->slotBytes);
    delete ring;
}

int SlabRing::advanceTo(float t, BlobTriangle** slot) {
    if (owner && owner->pendingSlabs > 0) owner->buildPendingSlabs();
    int32_t result;
    if (time > t) {
        // The clock is behind the ring: point at the slab that was newest at t.
        int back = static_cast<int>(std::ceil((time - t) / timeStep));
        result = slotBefore(back - 1);
    } else {
        int count = stepsTo(t);
        for (int n = 0; n < count; ++n) {
            BlobTriangle* start = nextSlot();
            slotBytes[currentSlot] = fillSlab(owner, fillArgument, start, timeStep);
            releaseDeadPages();  // per slab: a start-up fill may sweep the region several times
        }
        result = currentSlot;
    }
    if (slot) *slot = slotStart[result];
    return slotBytes[result];
}

int SlabRing::stepsTo(float t) {
    if (time > t) return 0;
    int count = static_cast<int>(std::floor((t - time) / timeStep)) + 1;
    time += static_cast<float>(count) * timeStep;
    return count;
}

BlobTriangle* SlabRing::nextSlot() {
    currentOffset = (currentOffset + slotBytes[currentSlot]) % capacityBytes;
    currentSlot = (currentSlot + 1) % slotCount;
    BlobTriangle* start = reinterpret_cast<BlobTriangle*>(buffer + currentOffset);
    slotStart[currentSlot] = start;
    return start;
}

int SlabRing::slotBefore(int age) const { return wrapSlot(currentSlot - age, slotCount); }

void SlabRing::releaseDeadPages() {
    // Until every slot has been filled once the ring has not wrapped: nothing is dead.
    const BlobTriangle* oldest = slotStart[wrapSlot(currentSlot + 1, slotCount)];
    if (!oldest) return;
    const int64_t capacity = capacityBytes;
    const int64_t tail = reinterpret_cast<const uint8_t*>(oldest) - buffer;
    const int64_t head = (static_cast<int64_t>(currentOffset) + slotBytes[currentSlot]) % capacity;
    // Distances forward around the region. The gap [head, tail) is dead; the part of it
    // up to releasedTo (when that lies inside it) was handed back before.
    auto forward = [capacity](int64_t from, int64_t to) {
        return ((to - from) % capacity + capacity) % capacity;
    };
    const int64_t gap = forward(head, tail);
    int64_t from = forward(head, releasedTo) <= gap ? releasedTo : head;
    if (forward(from, tail) < SLAB_RING_RELEASE_BYTES) return;
    // The spare budget past the region is not swept: only a slab crossing the end uses it.
    if (from > tail) {
        platform::discardPages(buffer + from, static_cast<size_t>(capacity - from));
        from = 0;
    }
    platform::discardPages(buffer + from, static_cast<size_t>(tail - from));
    // Only whole pages go; the next release starts at the page that holds the tail, so
    // that page goes too once it is wholly dead.
    const uintptr_t tailPage = reinterpret_cast<uintptr_t>(buffer + tail) & ~(PAGE_BYTES - 1);
    const int64_t pageStart = static_cast<int64_t>(tailPage - reinterpret_cast<uintptr_t>(buffer));
    releasedTo = static_cast<int32_t>(pageStart > 0 ? pageStart : 0);
}

// ---- ParticleBolb --------------------------------------------------------------------

ParticleBolb::ParticleBolb(int count, void* source, PositionCallback callback)
    : BolbBase(PARTICLE_BOLB_CELLS, PARTICLE_BOLB_CELLS),
      particleCount(count),
      slabsShown(SLABS_SHOWN),
      positionSource(source),
      isoLevel(PARTICLE_ISO_LEVEL),
      syncSlice(0),
      timeStep(PARTICLE_TIME_STEP),
      slabRing(nullptr),
      positionsNext(nullptr),
      positionsCurrent(nullptr),
      positionsPrevious(nullptr),
      positionsOlder(nullptr),
      positionCallback(callback),
      positionHistory(nullptr),
      pendingSlabs(0) {
    ParticlePosition* block =
        static_cast<ParticlePosition*>(AllocAligned(16, 4 * count * sizeof(ParticlePosition)));
    // Without positions nothing can be sampled: the blob stays without a ring and
    // composeTube draws nothing (the allocator has reported the failure).
    if (!block) return;
    positionsOlder = block;
    positionsPrevious = block + count;
    positionsCurrent = block + 2 * count;
    positionsNext = block + 3 * count;
    positionHistory = static_cast<ParticlePosition*>(
        AllocAligned(16, static_cast<size_t>(positionHistoryLength()) * count * sizeof(ParticlePosition)));
    startSurface();

    const int slotCount = slabsShown + 1;
    const int slotBudget = pointsX * pointsY * static_cast<int>(sizeof(BlobTriangle));
    slabRing = createSlabRing(slotCount, slotCount * slotBudget, this, timeStep, slotBudget,
                              fillNextSlab);
}

void ParticleBolb::startSurface() {
    positionCallback(positionSource, 0.0f, positionsOlder);
    positionCallback(positionSource, timeStep, positionsPrevious);
    positionCallback(positionSource, 2.0f * timeStep, positionsCurrent);
    positionCallback(positionSource, 3.0f * timeStep, positionsNext);
    if (positionHistory) {
        const size_t bytes = particleCount * sizeof(ParticlePosition);
        std::memcpy(historyEntry(-3), positionsOlder, bytes);
        std::memcpy(historyEntry(-2), positionsPrevious, bytes);
        std::memcpy(historyEntry(-1), positionsCurrent, bytes);
        std::memcpy(historyEntry(0), positionsNext, bytes);
    }

    sliceIndex = 0;
    sampleSlice(0);
    findSliceCrossings(0, isoLevel, 0);
    sliceIndex = 1;
}

void ParticleBolb::restart() {
    if (!positionsOlder) return;
    pendingSlabs = 0;
    syncSlice = 0;
    startSurface();
    SlabRing* ring = slabRing;
    if (!ring) return;
    // As createSlabRing leaves it: no slot but the first has held a slab.
    std::memset(ring->slotBytes, 0, ring->slotCount * sizeof(int32_t));
    std::memset(ring->slotStart, 0, ring->slotCount * sizeof(BlobTriangle*));
    BlobTriangle* first = reinterpret_cast<BlobTriangle*>(ring->buffer);
    ring->slotBytes[0] = ring->fillSlab(this, 0, first, ring->timeStep);
    ring->slotStart[0] = first;
    ring->currentSlot = 0;
    ring->currentOffset = 0;
    ring->time = 0.0f;
    ring->releasedTo = 0;
}

ParticlePosition* ParticleBolb::historyEntry(int slice) {
    return positionHistory + wrapSlot(slice, positionHistoryLength()) * particleCount;
}

float ParticleBolb::fieldValue(float x, float y, float) {
    float sum = 0.0f;
    for (int i = 0; i < particleCount; ++i) {
        float dx = x - positionsCurrent[i].x;
        float dy = y - positionsCurrent[i].y;
        sum += PARTICLE_FIELD_RADIUS_SQUARED / (dx * dx + dy * dy + PARTICLE_FIELD_RADIUS_SQUARED);
    }
    return 0.5f * sum;
}

void ParticleBolb::fieldSlice(float, float* values) {
    // Particle by particle over a whole row, four points per vector: every point still
    // adds its terms in particle order with the same single-precision operations as
    // fieldValue, so the values are bit-identical.
    alignas(16) float xs[MAX_SLICE_POINTS];
    alignas(16) float sums[MAX_SLICE_POINTS];
    if (pointsX > MAX_SLICE_POINTS) {
        BolbBase::fieldSlice(0.0f, values);
        return;
    }
    const int groups = (pointsX + 3) / 4;
    for (int j = 0; j < 4 * groups; ++j) xs[j] = static_cast<float>(j) - halfX;
    const __m128 r2 = _mm_set1_ps(PARTICLE_FIELD_RADIUS_SQUARED);
    for (int i = 0; i < pointsY; ++i, values += pointsX) {
        const float y = static_cast<float>(i) - halfY;
        __m128 acc[MAX_SLICE_POINTS / 4];
        for (int g = 0; g < groups; ++g) acc[g] = _mm_setzero_ps();
        for (int p = 0; p < particleCount; ++p) {
            const __m128 cx = _mm_set1_ps(positionsCurrent[p].x);
            const float dy = y - positionsCurrent[p].y;
            const __m128 dy2 = _mm_set1_ps(dy * dy);
            for (int g = 0; g < groups; ++g) {
                __m128 dx = _mm_sub_ps(_mm_load_ps(xs + 4 * g), cx);
                __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2), r2);
                acc[g] = _mm_add_ps(acc[g], _mm_div_ps(r2, d));
            }
        }
        const __m128 half = _mm_set1_ps(0.5f);
        for (int g = 0; g < groups; ++g) _mm_store_ps(sums + 4 * g, _mm_mul_ps(half, acc[g]));
        for (int j = 0; j < pointsX; ++j) values[j] = sums[j];
    }
}

void ParticleBolb::fieldNormal(float x, float y, float z, Vec3* out) {
    // Between slice k - 1 and k (z = k - 1 + u) the centres continue along their velocity:
    // c = current + u (current - previous).
    const float u = z - std::floor(z);
    const float a = 1.0f + u;
    const float b = -u;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int i = 0; i < particleCount; ++i) {
        const ParticlePosition& cur = positionsCurrent[i];
        const ParticlePosition& prev = positionsPrevious[i];
        const ParticlePosition& next = positionsNext[i];
        const ParticlePosition& old = positionsOlder[i];
        float cx = a * cur.x + b * prev.x;
        float cy = a * cur.y + b * prev.y;
        float vx = a * (next.x - prev.x) + b * (cur.x - old.x);
        float vy = a * (next.y - prev.y) + b * (cur.y - old.y);
        float dx = x - cx;
        float dy = y - cy;
        float d = dx * dx + dy * dy + PARTICLE_FIELD_RADIUS_SQUARED;
        float w = PARTICLE_FIELD_RADIUS_SQUARED / (d * d);
        sx += w * dx;
        sy += w * dy;
        sz += w * (vx * dx + vy * dy);
    }
    Vec3 g{-sx, -sy, 0.5f * sz};
    if (g.x == 0.0f && g.y == 0.0f && g.z == 0.0f) {
        *out = Vec3{0.0f, 0.0f, 1.0f};  // only at an exact centre of symmetry
        return;
    }
    *out = normalize(g);
}

float ParticleBolb::callbackTime(int k, float dt) {
    if (SceneParams.ParticleSceneTextured) {
        syncSlice = static_cast<uint32_t>(k);
        return static_cast<float>(k + 3) * dt;
    }
    const int sinceSync = k - static_cast<int>(syncSlice);
    return (static_cast<float>(sinceSync) * 0.5f + static_cast<float>(k + 3)) * dt;
}

void ParticleBolb::takePositions(int k, float dt) {
    const size_t bytes = particleCount * sizeof(ParticlePosition);
    std::memcpy(positionsOlder, positionsPrevious, bytes);
    std::memcpy(positionsPrevious, positionsCurrent, bytes);
    std::memcpy(positionsCurrent, positionsNext, bytes);
    positionCallback(positionSource, callbackTime(k, dt), positionsNext);
    if (positionHistory) std::memcpy(historyEntry(k), positionsNext, bytes);
}

void ParticleBolb::loadPositions(int k) {
    const size_t bytes = particleCount * sizeof(ParticlePosition);
    std::memcpy(positionsOlder, historyEntry(k - 3), bytes);
    std::memcpy(positionsPrevious, historyEntry(k - 2), bytes);
    std::memcpy(positionsCurrent, historyEntry(k - 1), bytes);
    std::memcpy(positionsNext, historyEntry(k), bytes);
}

int ParticleBolb::buildSlab(int k, BlobTriangle* out) {
    sampleSlice(k);
    // The slot budget: a slab never runs into the next slot, whatever the particles do.
    const int n = extractSlab(k, isoLevel, 0, out, pointsX * pointsY);
    sliceIndex = k + 1;
    return n * static_cast<int>(sizeof(BlobTriangle));
}

int ParticleBolb::fillNextSlab(ParticleBolb* owner, int, BlobTriangle* out, float dt) {
    ParticleBolb& blob = *owner;
    const int k = blob.sliceIndex;
    blob.takePositions(k, dt);
    return blob.buildSlab(k, out);
}

void ParticleBolb::skipTo(float t) {
    SlabRing* ring = slabRing;
    if (!ring) return;
    if (!positionHistory) {  // nothing to build them from later: produce them now
        ring->advanceTo(t, nullptr);
        return;
    }
    const int count = ring->stepsTo(t);
    const size_t bytes = particleCount * sizeof(ParticlePosition);
    for (int n = 0; n < count; ++n) {
        const int k = sliceIndex;
        ParticlePosition* entry = historyEntry(k);
        // The callback may leave z and w alone: they start as the arrays' would.
        std::memcpy(entry, historyEntry(k - 1), bytes);
        positionCallback(positionSource, callbackTime(k, ring->timeStep), entry);
        sliceIndex = k + 1;
        ++pendingSlabs;
    }
}

void ParticleBolb::buildPendingSlabs() {
    SlabRing* ring = slabRing;
    if (!ring || pendingSlabs <= 0) return;
    const int last = sliceIndex - 1;
    int first = last - pendingSlabs + 1;
    pendingSlabs = 0;
    // Slab k reads slice k - 1 (its samples, and crossings whose normals came from the
    // positions of that step) and the case bytes of slab k - 1 (samples of k - 2 and
    // k - 1). While few slabs waited the polygonizer still holds that state from the
    // last slab built; after more, two slabs before the newest slotCount restore it.
    const int newest = ring->slotCount + 2;
    if (last - first + 1 > newest) first = last - newest + 1;
    for (int k = first; k <= last; ++k) {
        loadPositions(k);
        BlobTriangle* start = ring->nextSlot();
        ring->slotBytes[ring->currentSlot] = buildSlab(k, start);
        ring->releaseDeadPages();
    }
}

void ParticleBolb::destroy() {
    destroySlabRing(slabRing);
    slabRing = nullptr;
    FreeAligned(positionsOlder);
    positionsOlder = positionsPrevious = positionsCurrent = positionsNext = nullptr;
    FreeAligned(positionHistory);
    positionHistory = nullptr;
    BolbBase::destroy();
}

void destroyParticleBolb(ParticleBolb* blob) {
    if (!blob) return;
    blob->destroy();
    delete blob;
}
