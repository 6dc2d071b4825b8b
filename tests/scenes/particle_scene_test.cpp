/*
 * Checks both particle scenes on the CPU: the clock that drives the first one, its stripe texture
 * and grain level, the particle paths, the tubes composed from them and the lighting of the second
 * scene's vertices. Much of the code under test works through globals, so the fixture fills
 * RandomTable, sets OrbitCount and puts SceneParams back after each test. Tests that compose a
 * tube first create BlobVertexArray and PositionScratch, then release both at the end.
 */
#include "scenes/particle_scene.h"

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blob/blob_render.h"
#include "blob/particle_bolb.h"
#include "blob/particle_sim.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

class ParticleScenes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The table may already have been filled by another suite in the same process, so it is
        // filled only when absent.
        if (!RandomTable) {
            ASSERT_TRUE(FillRandomTable());
        }
    }
    void SetUp() override {
        saved = SceneParams;
        OrbitCount = 5;
    }
    void TearDown() override { SceneParams = saved; }
    SceneParamsRecord saved;
};

// The clock depends on state that Timeline writes into SceneParams, so Timeline must run for a
// beat before the clock is read at it. Past beat 304 the expected value is 20 + 0.55 * (beat -
// 304), so beat 306 gives 21.1.
TEST_F(ParticleScenes, ClockMeetsItselfAcrossTheTwoWindows) {
    struct Case {
        float beat;
        float low, high;
    } const cases[] = {
        {176.0f, 4.0f, 4.0f},            // the warm-up's clock: the tube is complete at once
        {239.99f, 19.99f, 20.0f},        // just under 20 at the end of the textured window
        {304.0f, 20.0f, 20.0f},          // exactly 20 where the untextured window resumes
        {306.0f, 21.1f, 21.1f},          // then 0.55 per beat
    };
    for (const Case& c : cases) {
        Timeline(c.beat);
        float s = particleSceneClock(c.beat);
        EXPECT_GE(s, c.low) << c.beat;
        EXPECT_LE(s, c.high) << c.beat;
        // Rows with equal bounds state one value, compared to within float rounding; the others
        // only give a range.
        if (c.low == c.high) {
            EXPECT_FLOAT_EQ(s, c.low) << c.beat;
        }
    }
    Timeline(239.99f);
    // The table's upper bound admits 20 itself. The strict check keeps the textured window below
    // it, because at 20 the stripe texture would already step from 1 to 2.
    EXPECT_LT(particleSceneClock(239.99f), 20.0f);
    // Before the first Timeline call the warm-up draw at beat 16 sees clock 4 too.
    SceneParams = SceneParamsRecord{};
    EXPECT_EQ(particleSceneClock(16.0f), 4.0f);
}

TEST_F(ParticleScenes, StripeTextureChangesEveryTwoUnitsOfTheClock) {
    struct Case {
        float s;
        int texture;
    } const cases[] = {{0.0f, 0}, {1.99f, 0}, {2.0f, 1}, {4.0f, 2}, {6.0f, 3},
                       {7.99f, 3}, {8.0f, 0}, {19.9f, 1}, {-0.5f, 3}};
    // The expected index is floor(s / 2) modulo 4, wrapped upwards for negative clocks: 19.9 gives
    // 9 and so 1, while -0.5 gives -1 and so 3.
    for (const Case& c : cases) EXPECT_EQ(particleSceneTexture(c.s), c.texture) << c.s;
}

TEST_F(ParticleScenes, GrainFlashesEachStepOfTheUntexturedClock) {
    // With the textured flag set the level is 1 even at 20.3, a clock where the untextured ramp
    // would already have dropped.
    SceneParams.ParticleSceneTextured = true;
    EXPECT_EQ(particleSceneGrainLevel(20.3f), 1.0f);
    SceneParams.ParticleSceneTextured = false;
    // Here u is the fraction of the current two-unit step, (s mod 2) / 2, and the level falls from
    // 1 to 0.5 as u goes from 0 to 0.35. At 20.35, u is 0.35 / 2 = 0.175, which gives 0.75.
    EXPECT_FLOAT_EQ(particleSceneGrainLevel(20.0f), 1.0f);
    EXPECT_NEAR(particleSceneGrainLevel(20.35f), 0.75f, 1e-6f);  // u = 0.175: halfway down
    EXPECT_FLOAT_EQ(particleSceneGrainLevel(20.7f), 0.5f);        // u = 0.35 on: half grey
    EXPECT_FLOAT_EQ(particleSceneGrainLevel(21.9f), 0.5f);
}

TEST_F(ParticleScenes, OrbitsStayOnTheGridAndLeaveWAlone) {
    // The preset z of 7 must be overwritten with 0, while the preset w of 9 must survive.
    std::vector<ParticlePosition> out(5, ParticlePosition{0.0f, 0.0f, 7.0f, 9.0f});
    float extent = 0.0f;
    for (float t = -1.0f; t < 60.0f; t += 0.01f) {
        orbitPositions(nullptr, t, out.data());
        for (const ParticlePosition& p : out) {
            extent = std::max(extent, std::max(std::fabs(p.x), std::fabs(p.y)));
            ASSERT_EQ(p.z, 0.0f);
            ASSERT_EQ(p.w, 9.0f);
        }
    }
    // The bound follows from the formula below: one term and four sines, each at most 1 in size,
    // times 5.8 gives 29.
    EXPECT_LE(extent, 29.0f);
    EXPECT_GT(extent, 15.0f);  // they do wander
    // Particle 0 at t = 0: 5.8 ((2 R[1321] - 1) + sum of sin(2 R[q + 1] - 1)).
    orbitPositions(nullptr, 0.0f, out.data());
    const float* R = RandomTable;
    float x = 2.0f * R[1321] - 1.0f;
    for (int m = 0; m < 4; ++m) x += std::sin(2.0f * R[1324 + 6 * m + 1] - 1.0f);
    EXPECT_FLOAT_EQ(out[0].x, 5.8f * x);
}

// The start-up fills: the first scene's ring at clock 4 holds 401 slabs; the second's at
// clock 8 * 2.2 / 3 holds 587, its simulation asked for slice k at (k + 3) * 0.01.
TEST_F(ParticleScenes, WarmUpFillsProduceTheCompleteTubes) {
    ASSERT_TRUE(createBlobVertexArray());
    PositionScratch = static_cast<Vec3*>(AllocAligned(16, 512));
    SceneParams = SceneParamsRecord{};

    ParticleBolb* orbit = new ParticleBolb(5, nullptr, orbitPositions);
    int n = composeTube(orbit, 4.0f);
    // Slabs are 0.01 of the clock apart and both ends count, so clock 4 needs 400 + 1 of them.
    EXPECT_EQ(orbit->sliceIndex, 403);  // slice 0, the ring's first slab, 401 more
    EXPECT_GT(n, 100 * 20);
    // Walks back from the current slot over the newest 100 of the ring's 101 slots. The remainder
    // of a negative number is negative in C++, so 101 is added before a second modulo: slot 3
    // minus 5 is -2 and becomes 99.
    int emptySlots = 0;
    for (int i = 0; i < 100; ++i)
        emptySlots += orbit->slabRing->slotBytes[((orbit->slabRing->currentSlot - i) % 101 + 101) % 101] == 0;
    EXPECT_EQ(emptySlots, 0);
    destroyParticleBolb(orbit);

    // Table values are mapped to -1.9..1.9 for positions and -3.1..3.1 for velocities, with z at 0
    // so the motion starts in the plane. Positions use entries 1122 to 1139 and velocities 1140 to
    // 1157, so the two do not overlap.
    Vec3 x[9], v[9];
    for (int i = 0; i < 9; ++i) {
        x[i] = Vec3{1.9f * (2.0f * RandomTable[1122 + 2 * i] - 1.0f), 1.9f * (2.0f * RandomTable[1123 + 2 * i] - 1.0f), 0.0f};
        v[i] = Vec3{3.1f * (2.0f * RandomTable[1140 + 2 * i] - 1.0f), 3.1f * (2.0f * RandomTable[1141 + 2 * i] - 1.0f), 0.0f};
    }
    ParticleSim* sim = createParticleSim(9, 788, x, v, 4.8f, 1.8f, 1.35f);
    ParticleBolb* simulated = new ParticleBolb(9, sim, simulatedPositions);
    EXPECT_GT(composeTube(simulated, simSceneTubeClock(8.0f)), 1000);
    EXPECT_EQ(simulated->sliceIndex, 589);  // slice 0, the ring's first slab, 587 more
    // The newest slice asked for (588 + 3) * 0.01: about 2,950 steps of 0.002.
    EXPECT_NEAR(sim->history->time, 5.91f, 0.003f);
    // The blob does not own the simulation it samples, so both are destroyed here, the blob first
    // because it holds the pointer.
    destroyParticleBolb(simulated);
    destroyParticleSim(sim);
    FreeAligned(PositionScratch);
    PositionScratch = nullptr;
    destroyBlobVertexArray();
}

// Start-up fills the rings on a worker and the warm-up draw composes the tube after it:
// the tube must come out as when the draw fills the ring itself, for both scenes.
TEST_F(ParticleScenes, RingFilledAheadOnAnotherThreadComposesTheSameTube) {
    ASSERT_TRUE(createBlobVertexArray());
    PositionScratch = static_cast<Vec3*>(AllocAligned(16, 512));
    SceneParams = SceneParamsRecord{};
    Vec3 x[9], v[9];
    for (int i = 0; i < 9; ++i) {
        x[i] = Vec3{1.9f * (2.0f * RandomTable[1122 + 2 * i] - 1.0f), 1.9f * (2.0f * RandomTable[1123 + 2 * i] - 1.0f), 0.0f};
        v[i] = Vec3{3.1f * (2.0f * RandomTable[1140 + 2 * i] - 1.0f), 3.1f * (2.0f * RandomTable[1141 + 2 * i] - 1.0f), 0.0f};
    }
    struct Case {
        const char* name;
        int particles;
        bool simulated;
        float clock;
    } const cases[] = {
        {"orbits at the warm-up clock", 5, false, 4.0f},
        {"simulation at the warm-up clock", 9, true, simSceneTubeClock(8.0f)},
        {"orbits, a clock between two slabs", 5, false, 1.234f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> tubes[2];
        int triangles[2] = {0, 0}, slices[2] = {0, 0};
        for (int run = 0; run < 2; ++run) {
            // Each run gets its own simulation: sampling moves the history forward, so a shared
            // one would start the second run from a later state.
            ParticleSim* sim = c.simulated ? createParticleSim(9, 788, x, v, 4.8f, 1.8f, 1.35f) : nullptr;
            ParticleBolb* blob = c.simulated ? new ParticleBolb(c.particles, sim, simulatedPositions)
                                             : new ParticleBolb(c.particles, nullptr, orbitPositions);
            if (run == 1) {
                std::thread filler([blob, &c] { blob->slabRing->advanceTo(c.clock, nullptr); });
                // Joining before the draw means the ring is never used by two threads at once and
                // the worker's writes are visible to this thread.
                filler.join();
            }
            triangles[run] = composeTube(blob, c.clock);
            slices[run] = blob->sliceIndex;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(BlobVertexArray);
            // Both runs compose into the same global array, so the vertices are copied out before
            // the next run overwrites them.
            tubes[run].assign(bytes, bytes + static_cast<size_t>(triangles[run]) * 3 * sizeof(ShadedVertex));
            destroyParticleBolb(blob);
            if (sim) destroyParticleSim(sim);
        }
        EXPECT_GT(triangles[0], 0);
        EXPECT_EQ(triangles[1], triangles[0]);
        EXPECT_EQ(slices[1], slices[0]) << "the draw made no slab of its own after the fill";
        // A plain boolean check keeps a mismatch from printing the contents of both byte vectors.
        EXPECT_TRUE(tubes[1] == tubes[0]);
    }
    FreeAligned(PositionScratch);
    PositionScratch = nullptr;
    destroyBlobVertexArray();
}

TEST_F(ParticleScenes, SimulatedPositionsAreTheHistoryScaledInThePlane) {
    PositionScratch = static_cast<Vec3*>(AllocAligned(16, 512));
    Vec3 x[2] = {{0.5f, -0.25f, 0.0f}, {-0.5f, 0.75f, 0.0f}};
    Vec3 v[2] = {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    ParticleSim* sim = createParticleSim(2, 16, x, v, 4.8f, 1.8f, 1.35f);
    // The path speed multiplies the time passed in, so 0.01 is sampled at 0.02. Unlike the orbits,
    // these positions leave z as well as w untouched.
    SceneParams.ParticleScene2PathSpeed = 2.0f;
    ParticlePosition out[2] = {{0, 0, 3.0f, 4.0f}, {0, 0, 3.0f, 4.0f}};
    simulatedPositions(sim, 0.01f, out);  // simulation time 0.02
    Vec3 expected[2];
    sim->history->positionsAt(0.02f, expected);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(out[i].x, 6.5f * expected[i].x);
        EXPECT_FLOAT_EQ(out[i].y, 6.5f * expected[i].y);
        EXPECT_EQ(out[i].z, 3.0f);
        EXPECT_EQ(out[i].w, 4.0f);
    }
    destroyParticleSim(sim);
    FreeAligned(PositionScratch);
    PositionScratch = nullptr;
}

// The points turn clockwise about z as the angle grows: (61.6, 0) reaches (0, -61.6) at 90
// degrees. The second point has a fixed 60 degree lead, and the third is turned by 72 degrees in
// the x-z plane instead.
TEST_F(ParticleScenes, LightPointsTurnWithTheTube) {
    SimSceneLights at0 = simSceneLights(0.0f, -99.0f);
    EXPECT_FLOAT_EQ(at0.e[0].x, 61.6f);
    EXPECT_FLOAT_EQ(at0.e[0].y, 0.0f);
    EXPECT_FLOAT_EQ(at0.e[0].z, -99.0f);
    EXPECT_NEAR(at0.e[1].x, 61.6f * 0.5f, 1e-4f);              // turned by 60 degrees
    EXPECT_NEAR(at0.e[1].y, -61.6f * std::sqrt(0.75f), 1e-4f);
    EXPECT_NEAR(at0.e[2].x, 61.6f * std::cos(1.2566371f) - 99.0f * std::sin(1.2566371f), 1e-3f);
    SimSceneLights at90 = simSceneLights(90.0f, -99.0f);
    EXPECT_NEAR(at90.e[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(at90.e[0].y, -61.6f, 1e-4f);
}

TEST_F(ParticleScenes, VertexFacingTheFirstLightIsFullyRedAndReflectsItsNormal) {
    SimSceneLights lights = simSceneLights(0.0f, -99.0f);
    // Normal (0.6, 0, -0.8) pointing from p straight at E1 = (61.6, 0, -99).
    ShadedVertex v{};
    // The offset from p to E1 is (30, 0, -40), of length 50, which divided out is exactly the
    // normal (0.6, 0, -0.8). Their dot product is therefore 1, full red.
    v.position[0] = 61.6f - 30.0f;
    v.position[1] = 0.0f;
    v.position[2] = -99.0f + 40.0f;
    // The colour field carries the unit normal in and the lit colour out, so a vertex can be lit
    // only once per normal written. The alpha of 0.25 is there to show that it gets replaced by 1.
    v.colour[0] = 0.6f;
    v.colour[2] = -0.8f;
    v.colour[3] = 0.25f;
    lightSimVertices(&v, 1, lights);
    EXPECT_NEAR(v.colour[0], 1.0f, 1e-6f);
    EXPECT_EQ(v.colour[3], 1.0f);
    EXPECT_NEAR(v.texCoord[0], 0.6f, 1e-6f);
    EXPECT_NEAR(v.texCoord[1], 0.0f, 1e-6f);
    EXPECT_NEAR(v.texCoord[2], -0.8f, 1e-6f);
    EXPECT_LT(v.colour[1], 1.0f);  // the other two lights see it at an angle
}

}  // namespace

namespace {

// Vertices lit four at a time must come out exactly as when lit one by one.
TEST(SimSceneLighting, GroupsOfFourMatchSingleVerticesBitForBit) {
    SimSceneLights lights = simSceneLights(-123.4f, -99.0f);
    // Seven vertices make one full group of four and a remainder of three, so both ways through
    // the lighting are compared.
    std::vector<ShadedVertex> batch(7), single(7);
    for (int i = 0; i < 7; ++i) {
        ShadedVertex& v = batch[i];
        v = ShadedVertex{};
        v.position[0] = 3.0f * i - 10.0f;
        v.position[1] = 0.7f * i * i - 4.0f;
        v.position[2] = 60.0f + 11.0f * i;
        float n[3] = {std::sin(1.0f + i), std::cos(2.0f * i), 0.3f - 0.1f * i};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c) v.colour[c] = n[c] / len;
        // The copy has to be taken before the batch is lit, since lighting overwrites the normal
        // in place.
        single[i] = v;
    }
    lightSimVertices(batch.data(), 7, lights);
    for (int i = 0; i < 7; ++i) {
        lightSimVertices(&single[i], 1, lights);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(batch[i].colour[c], single[i].colour[c]) << i;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(batch[i].texCoord[c], single[i].texCoord[c]) << i;
    }
}

}  // namespace
