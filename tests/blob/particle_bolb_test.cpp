#include "blob/particle_bolb.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "blob/blob_render.h"
#include "shell/scene_params.h"

namespace {

// ---- SlabRing on a scripted fill ------------------------------------------------------

// Slab n writes script[n] bytes of the value n + 1 (unscripted slabs are 8 bytes).
struct FillScript {
    std::vector<int> sizes;
    int calls = 0;
};
FillScript* script = nullptr;

int scriptedFill(ParticleBolb*, int, BlobTriangle* out, float) {
    int n = script->calls++;
    int bytes = n < static_cast<int>(script->sizes.size()) ? script->sizes[n] : 8;
    std::memset(out, n + 1, bytes);
    return bytes;
}

class SlabRingTest : public ::testing::Test {
protected:
    SlabRing* makeRing(int slotCount, int budget) {
        ring = createSlabRing(slotCount, slotCount * budget, nullptr, 0.01f, budget, scriptedFill);
        return ring;
    }
    void SetUp() override { script = &fill; }
    void TearDown() override {
        destroySlabRing(ring);
        script = nullptr;
    }
    FillScript fill;
    SlabRing* ring = nullptr;
};

TEST_F(SlabRingTest, ProducesTheSlabsTheClockHasReached) {
    makeRing(8, 64);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(fill.calls, 1);  // creation fills slot 0 at time 0
    BlobTriangle* start = nullptr;
    EXPECT_EQ(ring->advanceTo(0.0f, &start), 8);  // t equal to the ring time: one slab
    EXPECT_EQ(fill.calls, 2);
    EXPECT_EQ(ring->currentSlot, 1);
    EXPECT_EQ(start, ring->slotStart[1]);
    EXPECT_EQ(ring->time, 0.01f);
    ring->advanceTo(0.035f, nullptr);  // 0.025 past the ring time: three more
    EXPECT_EQ(fill.calls, 5);
    EXPECT_GT(ring->time, 0.035f);
    ring->advanceTo(0.035f, nullptr);  // a clock that stands still produces none
    EXPECT_EQ(fill.calls, 5);
}

TEST_F(SlabRingTest, ClockGoingBackwardsReturnsAnOlderSlotWithoutProducing) {
    fill.sizes = {8, 16, 24, 32, 40};
    makeRing(8, 64);
    ring->advanceTo(0.035f, nullptr);  // slots 0..4, time 0.04
    ASSERT_EQ(ring->currentSlot, 4);
    struct Case {
        float t;
        int expectedSlot;
    } const cases[] = {
        {0.035f, 4},   // within the newest step
        {0.015f, 2},   // 2.5 steps back
        {-0.025f, 7},  // before the first slab: the index wraps to the end of the ring
    };
    for (const Case& c : cases) {
        BlobTriangle* start = nullptr;
        int bytes = ring->advanceTo(c.t, &start);
        EXPECT_EQ(bytes, ring->slotBytes[c.expectedSlot]) << c.t;
        EXPECT_EQ(start, ring->slotStart[c.expectedSlot]) << c.t;
    }
    EXPECT_EQ(fill.calls, 5);
    EXPECT_EQ(ring->currentSlot, 4);
}

TEST_F(SlabRingTest, SlabNearTheEndRunsIntoTheSpareBudgetAndTheNextWraps) {
    fill.sizes = {100, 100, 100, 90, 100, 40};
    makeRing(4, 100);  // region of 400 bytes plus 100 spare
    ring->advanceTo(0.045f, nullptr);
    ASSERT_EQ(fill.calls, 6);
    ASSERT_EQ(ring->currentSlot, 1);  // six slabs in four slots
    const uint8_t* buffer = ring->buffer;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ring->slotStart[0]), buffer + 390);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ring->slotStart[1]), buffer + 90);
    EXPECT_EQ(ring->currentOffset, 90);
    for (int b = 390; b < 490; ++b) ASSERT_EQ(buffer[b], 5) << b;  // slab 4 whole, past 400
    for (int b = 90; b < 130; ++b) ASSERT_EQ(buffer[b], 6) << b;
    EXPECT_EQ(buffer[130], 2);  // slab 1 beyond the newest is still intact
}

// Slab n is 1 + n % 255 in every byte (never zero), of a length that varies from slab to
// slab between 6 and 60 KB.
int markedFill(ParticleBolb*, int, BlobTriangle* out, float) {
    int n = script->calls++;
    int bytes = 6000 + static_cast<int>((static_cast<uint32_t>(n) * 2654435761u) % 54000u);
    std::memset(out, 1 + n % 255, bytes);
    return bytes;
}

// The ring hands back the pages that no slot refers to as its cursor sweeps round: the
// slabs of every slot stay intact, whatever number of slabs a call produces, and the
// dead region reads as zero (Linux zero-fills pages handed back) except for the last
// stretch not yet handed back.
TEST_F(SlabRingTest, DeadPagesAreHandedBackAndEveryHeldSlabStaysIntact) {
    const int slotCount = 101, budget = 64 * 1024;
    ring = createSlabRing(slotCount, slotCount * budget, nullptr, 0.01f, budget, markedFill);
    ASSERT_NE(ring, nullptr);
    const int64_t capacity = ring->capacityBytes;
    // Steps of the clock in slabs: single frames, a burst, and a start-up fill that
    // sweeps the region several times in one call.
    const int steps[] = {1, 1, 3, 150, 2, 30, 700, 1, 5, 90, 1, 2, 400, 7, 1};
    float clock = 0.0f;
    int produced = 1;
    for (int step : steps) {
        produced += step;
        clock = (static_cast<float>(produced) - 1.5f) * 0.01f;
        ring->advanceTo(clock, nullptr);
        ASSERT_EQ(fill.calls, produced) << "the scripted clock must produce exactly the step";
        SCOPED_TRACE(produced);
        for (int slot = 0; slot < slotCount; ++slot) {
            const uint8_t* start = reinterpret_cast<const uint8_t*>(ring->slotStart[slot]);
            const int age = (ring->currentSlot - slot + slotCount) % slotCount;
            const uint8_t mark = static_cast<uint8_t>(1 + (produced - 1 - age) % 255);
            int wrong = 0;
            for (int b = 0; b < ring->slotBytes[slot]; ++b) wrong += start[b] != mark;
            ASSERT_EQ(wrong, 0) << "slot " << slot << ", " << age << " slabs old";
        }
        if (produced <= slotCount) continue;
        // The dead region runs from the end of the newest slab to the start of the oldest.
        const int64_t head = (ring->currentOffset + ring->slotBytes[ring->currentSlot]) % capacity;
        const int64_t tail =
            reinterpret_cast<const uint8_t*>(ring->slotStart[(ring->currentSlot + 1) % slotCount]) - ring->buffer;
        const int64_t gap = (tail - head + capacity) % capacity;
        // Whole pages only: the first page after the head is partly live, and the pages
        // at both ends of the region are shared with what lies outside it.
        const int64_t page = 4096;
        int64_t nonZero = 0;
        for (int64_t d = page; d + page < gap - SLAB_RING_RELEASE_BYTES; ++d) {
            const int64_t at = (head + d) % capacity;
            if (at >= page && at < capacity - page) nonZero += ring->buffer[at] != 0;
        }
        EXPECT_EQ(nonZero, 0) << "dead bytes left resident, gap " << gap;
    }
}

// ---- ParticleBolb ---------------------------------------------------------------------

struct Recorder {
    std::vector<float> times;
    float speed = 0.0f;  // particle 0 moves along x with this speed; particle 1 stays
};

void recordingPositions(void* source, float time, ParticlePosition* out) {
    Recorder* r = static_cast<Recorder*>(source);
    r->times.push_back(time);
    out[0] = ParticlePosition{-10.0f + r->speed * time, 3.0f - 0.5f * r->speed * time, 0.0f, 0.0f};
    out[1] = ParticlePosition{6.0f, -4.0f, 0.0f, 0.0f};
}

class ParticleBolbTest : public ::testing::Test {
protected:
    void SetUp() override { saved = SceneParams; }
    void TearDown() override {
        destroyParticleBolb(blob);
        destroyBlobVertexArray();
        SceneParams = saved;
    }
    ParticleBolb* make(Recorder* recorder) {
        blob = new ParticleBolb(2, recorder, recordingPositions);
        return blob;
    }
    SceneParamsRecord saved;
    Recorder recorder;
    ParticleBolb* blob = nullptr;
};

TEST_F(ParticleBolbTest, CallbackTimesFollowTheTexturedFlagContinuously) {
    SceneParams.ParticleSceneTextured = true;
    make(&recorder);
    ASSERT_NE(blob->slabRing, nullptr);
    blob->slabRing->advanceTo(0.055f, nullptr);  // slices 2..7
    std::vector<float> expected = {0.0f, 0.01f, 0.02f, 0.03f};
    for (int k = 1; k <= 7; ++k) expected.push_back(static_cast<float>(k + 3) * 0.01f);
    EXPECT_EQ(recorder.times, expected);
    EXPECT_EQ(blob->syncSlice, 7u);

    SceneParams.ParticleSceneTextured = false;
    blob->slabRing->advanceTo(0.085f, nullptr);  // slices 8..10, 1.5 steps each
    ASSERT_EQ(recorder.times.size(), 14u);
    for (int k = 8; k <= 10; ++k)
        EXPECT_FLOAT_EQ(recorder.times[k + 3], ((k - 7) * 0.5f + (k + 3)) * 0.01f) << k;
    EXPECT_NEAR(recorder.times[11] - recorder.times[10], 0.015f, 1e-6f);  // no jump at the change
    EXPECT_EQ(blob->syncSlice, 7u);
}

TEST_F(ParticleBolbTest, SliceSamplingMatchesTheFieldPointByPoint) {
    make(&recorder);
    const ParticlePosition centres[2] = {{-3.3f, 7.1f, 0, 0}, {12.25f, -0.4f, 0, 0}};
    std::memcpy(blob->positionsCurrent, centres, sizeof centres);
    std::vector<float> values(blob->pointsX * blob->pointsY);
    blob->fieldSlice(0.0f, values.data());
    for (int i = 0; i < blob->pointsY; ++i)
        for (int j = 0; j < blob->pointsX; ++j)
            ASSERT_EQ(values[i * blob->pointsX + j],
                      blob->fieldValue(j - blob->halfX, i - blob->halfY, 0.0f)) << i << "," << j;
    EXPECT_FLOAT_EQ(blob->fieldValue(-3.3f, 7.1f, 0.0f),
                    0.5f * (1.0f + 20.1f / (15.55f * 15.55f + 7.5f * 7.5f + 20.1f)));
}

// The normal is the unit gradient of the field whose centres move on between slices:
// c(z) = current + u (current - previous), u = z - floor(z).
TEST_F(ParticleBolbTest, NormalIsTheGradientOfTheSweptField) {
    recorder.speed = 300.0f;  // 3 grid units per slice: a steeply slanted tube
    make(&recorder);
    const ParticlePosition* cur = blob->positionsCurrent;
    const ParticlePosition* prev = blob->positionsPrevious;
    auto swept = [&](float x, float y, float z) {
        double u = z - std::floor(z), sum = 0.0;
        for (int p = 0; p < 2; ++p) {
            double cx = cur[p].x + u * (cur[p].x - prev[p].x);
            double cy = cur[p].y + u * (cur[p].y - prev[p].y);
            sum += 20.1 / ((x - cx) * (x - cx) + (y - cy) * (y - cy) + 20.1);
        }
        return 0.5 * sum;
    };
    const float points[][3] = {{-6.0f, 1.0f, 3.3f}, {-4.5f, 5.0f, 3.7f}, {3.0f, -2.0f, 3.5f}};
    for (const auto& p : points) {
        const double h = 1e-3;
        double g[3] = {
            (swept(p[0] + h, p[1], p[2]) - swept(p[0] - h, p[1], p[2])) / (2 * h),
            (swept(p[0], p[1] + h, p[2]) - swept(p[0], p[1] - h, p[2])) / (2 * h),
            (swept(p[0], p[1], p[2] + h) - swept(p[0], p[1], p[2] - h)) / (2 * h),
        };
        double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        Vec3 n;
        blob->fieldNormal(p[0], p[1], p[2], &n);
        EXPECT_NEAR(n.x, g[0] / len, 2e-3);
        EXPECT_NEAR(n.y, g[1] / len, 2e-3);
        EXPECT_NEAR(n.z, g[2] / len, 2e-3);
    }
}

// ---- composeTube -----------------------------------------------------------------------

// Both particles leave the grid for a part of every half unit: those slabs are empty.
void blinkingPositions(void*, float time, ParticlePosition* out) {
    float phase = time * 2.0f - std::floor(time * 2.0f);
    bool away = phase > 0.3f && phase < 0.6f;
    out[0] = ParticlePosition{away ? 500.0f : -8.0f, 0.0f, 0.0f, 0.0f};
    out[1] = ParticlePosition{away ? 500.0f : 9.0f, 2.0f, 0.0f, 0.0f};
}

TEST_F(ParticleBolbTest, TubeSkipsEmptySlotsAndShadesTheNewestSlabFully) {
    SceneParams.ParticleSceneEnabled = true;
    SceneParams.ParticleSceneTextured = false;
    SceneParams.CameraDistanceScale = 1.25f;
    ASSERT_TRUE(createBlobVertexArray());
    blob = new ParticleBolb(2, nullptr, blinkingPositions);
    int written = composeTube(blob, 1.555f);
    SlabRing* ring = blob->slabRing;
    int expected = 0, empty = 0, oldest = 0;
    for (int i = 0; i < 100; ++i) {
        int bytes = ring->slotBytes[((ring->currentSlot - i) % 101 + 101) % 101];
        expected += bytes / 72;
        empty += bytes == 0;
        if (bytes) oldest = i;
    }
    EXPECT_GT(empty, 10);
    EXPECT_EQ(written, expected);
    const ShadedVertex* v = BlobVertexArray;
    const int newest = ring->slotBytes[ring->currentSlot] / 72;
    ASSERT_GT(newest, 0);
    for (int k = 0; k < 3 * newest; ++k) {
        ASSERT_EQ(v[k].colour[3], 1.0f);
        float z = v[k].position[2] / 1.25f;
        ASSERT_GT(z, 100.0f - 1e-3f);
        ASSERT_LE(z, 102.0f + 1e-3f);
    }
    const float f = (100 - oldest) * 0.01f;  // the oldest drawn slab fades as f^3
    EXPECT_FLOAT_EQ(v[3 * written - 1].colour[3], f * f * f);
    EXPECT_EQ(v[3 * written].position[2], 0.0f);      // nothing past the tube
}

TEST_F(ParticleBolbTest, TubeLargerThanTheVertexArrayIsCut) {
    ASSERT_TRUE(createBlobVertexArray());
    make(&recorder);
    SlabRing* ring = blob->slabRing;
    ring->advanceTo(1.5f, nullptr);  // every slot has a start in the buffer
    for (int s = 0; s < ring->slotCount; ++s) ring->slotBytes[s] = ring->slotBudget;
    ring->time = 1000.0f;  // the clock is behind: no slab is produced over the fake sizes
    EXPECT_EQ(composeTube(blob, 2.0f), BLOB_VERTEX_ARRAY_TRIANGLES);
}

// A blob whose ring could not be allocated draws nothing instead of reading through null.
TEST_F(ParticleBolbTest, TubeWithoutARingIsEmpty) {
    ASSERT_TRUE(createBlobVertexArray());
    make(&recorder);
    destroySlabRing(blob->slabRing);
    blob->slabRing = nullptr;
    BlobVertexArray[0].position[2] = -3.0f;
    EXPECT_EQ(composeTube(blob, 1.0f), 0);
    EXPECT_EQ(BlobVertexArray[0].position[2], -3.0f);
}

// ---- Skipping ahead -------------------------------------------------------------------

// Three particles on circles of their own, and a fourth whose step depends on how often
// it was asked before (as a simulation behind the callback does): a slab built from
// positions asked for out of order, twice or not at all comes out different.
struct Walker {
    int calls = 0;
    float drift = 0.0f;
};

void walkingPositions(void* source, float time, ParticlePosition* out) {
    Walker* w = static_cast<Walker*>(source);
    ++w->calls;
    w->drift += 0.013f * std::sin(0.7f * static_cast<float>(w->calls));
    for (int i = 0; i < 3; ++i) {
        const float a = time * (3.0f + i) + 2.0f * i;
        out[i].x = (6.0f + 3.0f * i) * std::cos(a);
        out[i].y = (5.0f + 2.0f * i) * std::sin(a);
    }
    out[3].x = 12.0f * std::sin(w->drift * 9.0f + time);
    out[3].y = -8.0f + w->drift;
}

// One frame of a run: the clock its draw asks for, and whether ParticleSceneTextured is
// set then.
struct ClockStep {
    float clock;
    bool textured;
};

// Frames at `perFrame` clock units from `from` up to `to`.
std::vector<ClockStep> frames(float from, float to, float perFrame, bool textured) {
    std::vector<ClockStep> steps;
    for (float t = from; t <= to; t += perFrame) steps.push_back({t, textured});
    return steps;
}

class SkipTest : public ::testing::Test {
protected:
    void SetUp() override { saved = SceneParams; }
    void TearDown() override {
        destroyParticleBolb(produced);
        destroyParticleBolb(skipped);
        SceneParams = saved;
    }
    // Runs the steps on `blob`: producing every slab, or skipping them all and then
    // building what waits.
    static void run(ParticleBolb* blob, const std::vector<ClockStep>& steps, bool skip) {
        for (const ClockStep& step : steps) {
            SceneParams.ParticleSceneTextured = step.textured;
            if (skip) blob->skipTo(step.clock);
            else blob->slabRing->advanceTo(step.clock, nullptr);
        }
        if (skip) blob->buildPendingSlabs();
    }
    // Every slab the ring holds (the renderer draws the newest slabsShown), and the
    // counters it reads.
    static void expectSameTube(ParticleBolb* a, ParticleBolb* b) {
        EXPECT_EQ(a->sliceIndex, b->sliceIndex);
        EXPECT_EQ(a->syncSlice, b->syncSlice);
        EXPECT_EQ(a->slabRing->time, b->slabRing->time);
        EXPECT_EQ(b->pendingSlabs, 0);
        for (int age = 0; age < a->slabRing->slotCount; ++age) {
            const int sa = a->slabRing->slotBefore(age), sb = b->slabRing->slotBefore(age);
            ASSERT_EQ(a->slabRing->slotBytes[sa], b->slabRing->slotBytes[sb]) << "slab of age " << age;
            ASSERT_EQ(std::memcmp(a->slabRing->slotStart[sa], b->slabRing->slotStart[sb],
                                  a->slabRing->slotBytes[sa]),
                      0)
                << "slab of age " << age;
        }
    }
    SceneParamsRecord saved;
    Walker producedSource, skippedSource;
    ParticleBolb* produced = nullptr;
    ParticleBolb* skipped = nullptr;
};

TEST_F(SkipTest, SlabsBuiltAfterASkipAreThoseProducedOneByOne) {
    struct Case {
        const char* name;
        std::vector<ClockStep> steps;
    };
    auto join = [](std::vector<ClockStep> a, const std::vector<ClockStep>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        // Fewer slabs wait than the ring holds: the polygonizer's own state carries on.
        {"a few slabs", join(frames(0.0f, 0.9f, 0.05f, true), frames(0.93f, 1.2f, 0.057f, true))},
        // The ring's slots and the two priming slabs exactly, and one more.
        {"103 slabs", {{1.0f, true}, {1.0f + 1.02f, true}}},
        {"104 slabs", {{1.0f, true}, {1.0f + 1.03f, true}}},
        // Many slabs in small frames, and one far jump.
        {"many frames", frames(0.0f, 4.6f, 0.0575f, true)},
        {"one jump", {{0.2f, true}, {6.3f, true}, {6.31f, true}}},
        // The flag cleared while skipping: later slices ask for times from syncSlice on.
        {"flag cleared", join(frames(0.0f, 2.0f, 0.0575f, true), frames(2.05f, 3.9f, 0.126f, false))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyParticleBolb(produced);
        destroyParticleBolb(skipped);
        producedSource = Walker{};
        skippedSource = Walker{};
        SceneParams.ParticleSceneTextured = true;
        produced = new ParticleBolb(4, &producedSource, walkingPositions);
        skipped = new ParticleBolb(4, &skippedSource, walkingPositions);
        ASSERT_NE(produced->slabRing, nullptr);
        ASSERT_NE(skipped->slabRing, nullptr);
        run(produced, c.steps, false);
        run(skipped, c.steps, true);
        EXPECT_EQ(producedSource.calls, skippedSource.calls);
        expectSameTube(produced, skipped);
    }
}

// A restart puts the surface back as construction left it: the same run afterwards gives
// the same tube as on a new blob.
TEST_F(SkipTest, ARestartedBlobGrowsTheTubeOfANewOne) {
    SceneParams.ParticleSceneTextured = true;
    produced = new ParticleBolb(4, &producedSource, walkingPositions);
    skipped = new ParticleBolb(4, &skippedSource, walkingPositions);
    const std::vector<ClockStep> before = {{2.5f, true}, {4.0f, false}};
    run(skipped, before, true);
    run(skipped, before, false);
    skippedSource = Walker{};  // the source and the flag back as they were at the start
    SceneParams.ParticleSceneTextured = true;
    skipped->restart();
    const std::vector<ClockStep> steps = frames(0.0f, 3.0f, 0.1f, true);
    run(produced, steps, false);
    run(skipped, steps, true);
    expectSameTube(produced, skipped);
}

}  // namespace
