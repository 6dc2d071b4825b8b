#include "blob/particle_sim.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SimDeleter {
    void operator()(ParticleSim* sim) const { destroyParticleSim(sim); }
};
using SimPtr = std::unique_ptr<ParticleSim, SimDeleter>;

// The simulated scene's kind of system: nine particles in a plane, well 4.8, repulsion 1.8.
SimPtr makeNineParticles(int historyLength = 788) {
    std::vector<Vec3> x, v;
    for (int i = 0; i < 9; ++i) {
        float a = 0.7f * static_cast<float>(i);
        x.push_back(Vec3{1.9f * std::cos(a) * (0.3f + 0.07f * i), 1.9f * std::sin(1.3f * a), 0.0f});
        v.push_back(Vec3{3.1f * std::sin(2.1f * a), -3.1f * std::cos(0.9f * a), 0.0f});
    }
    return SimPtr(createParticleSim(9, historyLength, x.data(), v.data(), 4.8f, 1.8f, 1.35f));
}

TEST(ParticleSim, KeepsItsEnergyOverManySteps) {
    SimPtr sim = makeNineParticles();
    ASSERT_NE(sim->history, nullptr);
    const float start = sim->totalEnergy;
    EXPECT_NEAR(simEnergy(sim.get()), start, std::fabs(start) * 1e-5f);  // after snapshot 0
    std::vector<Vec3> out(9);
    for (int call = 1; call <= 30; ++call) {
        sim->history->positionsAt(0.2f * static_cast<float>(call), out.data());
        EXPECT_NEAR(simEnergy(sim.get()), start, std::fabs(start) * 1e-5f) << "call " << call;
    }
    EXPECT_GE(sim->history->time, 6.0f);  // about 3,000 steps were taken
}

// One free particle (no well, no partner): the motion leaves its velocity alone, so the
// step's only effect on it is the rescale factor s = sqrt(deficit / max(K, -2 deficit) + 1).
TEST(ParticleSim, RescaleFollowsTheMaxRule) {
    struct Case {
        float totalEnergyOverKinetic;
        float expectedScale;
    } const cases[] = {
        {1.0f, 1.0f},                // nothing to restore
        {2.0f, std::sqrt(2.0f)},     // a deficit is restored in full
        {0.75f, std::sqrt(0.75f)},   // a surplus of K/4 is removed in full
        {-100.0f, std::sqrt(0.5f)},  // a large surplus: at most half of K goes per step
    };
    for (const Case& c : cases) {
        Vec3 x{0.5f, 0.25f, 0.0f}, v{2.0f, -1.0f, 0.0f};
        SimPtr sim(createParticleSim(1, 4, &x, &v, 0.0f, 1.0f, 1.0f));
        const float kinetic = 0.5f * (v.x * v.x + v.y * v.y);
        sim->totalEnergy = c.totalEnergyOverKinetic * kinetic;
        Vec3 snapshot;
        simStep(sim.get(), sim->state, &snapshot, 0.002f);
        const Vec3 after = sim->state[1];
        EXPECT_NEAR(after.x, v.x * c.expectedScale, 1e-5f) << c.totalEnergyOverKinetic;
        EXPECT_NEAR(after.y, v.y * c.expectedScale, 1e-5f) << c.totalEnergyOverKinetic;
    }
}

TEST(ParticleSim, ParticlesAtRestWithNothingToRestoreStayFinite) {
    Vec3 x{0.0f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.0f};
    SimPtr sim(createParticleSim(1, 4, &x, &v, 0.0f, 1.0f, 1.0f));
    Vec3 out;
    sim->history->positionsAt(0.01f, &out);
    EXPECT_EQ(sim->state[1].x, 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_FALSE(std::isnan(sim->state[0].x));
}

// Particle 1 must feel particle 0 where particle 0 already is after this step's move.
TEST(ParticleSim, LaterParticlesSeeEarlierOnesMoved) {
    Vec3 x[2] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    Vec3 v[2] = {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    SimPtr sim(createParticleSim(2, 4, x, v, 0.0f, 1.0f, 1.0f));
    // Undo the creation step: start again from the given state.
    sim->state[0] = x[0];
    sim->state[1] = x[1];
    sim->state[2] = v[0];
    sim->state[3] = v[1];
    const float dt = 0.01f;
    Vec3 snapshot[2];
    simStep(sim.get(), sim->state, snapshot, dt);
    // Before the common rescale: v0 = 10 - g0 dt with particle 0 at 0.1 and particle 1 at 1;
    // v1 = -g1 dt with the gap already 0.9 (it would be 1 with particle 0 unmoved).
    const float gap = 0.9f;
    const float g0 = -(-gap) / (gap * gap * gap * gap);
    const float g1 = -gap / (gap * gap * gap * gap);
    const float expectedRatio = (-g1 * dt) / (10.0f - g0 * dt);
    EXPECT_NEAR(sim->state[3].x / sim->state[2].x, expectedRatio, std::fabs(expectedRatio) * 1e-4f);
    EXPECT_FLOAT_EQ(snapshot[0].x, sim->state[0].x);  // output scale 1
}

TEST(SimHistory, AskingForTheNewestTimeStepsOnceAndReturnsTheOldNewest) {
    SimPtr sim = makeNineParticles(8);
    SimHistory* h = sim->history;
    std::vector<Vec3> before(h->snapshotBack(0), h->snapshotBack(0) + 9), out(9);
    const int index = h->currentIndex;
    const float time = h->time;
    h->positionsAt(time, out.data());
    EXPECT_EQ(h->currentIndex, index + 1);
    EXPECT_FLOAT_EQ(h->time, time + h->stepSize);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(out[i].x, before[i].x);
        EXPECT_EQ(out[i].y, before[i].y);
    }
}

TEST(SimHistory, TheSameTimeTwiceDoesNotStepAgain) {
    SimPtr sim = makeNineParticles(8);
    SimHistory* h = sim->history;
    std::vector<Vec3> first(9), second(9);
    h->positionsAt(0.0123f, first.data());
    const int index = h->currentIndex;
    const float time = h->time;
    const Vec3 position = sim->state[0];
    h->positionsAt(0.0123f, second.data());
    EXPECT_EQ(h->currentIndex, index);
    EXPECT_EQ(h->time, time);
    EXPECT_EQ(sim->state[0].x, position.x);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(second[i].x, first[i].x, 1e-4f);
        EXPECT_NEAR(second[i].y, first[i].y, 1e-4f);
    }
}

TEST(SimHistory, ReadsBackInterpolatedAcrossTheWrappedRing) {
    SimPtr sim = makeNineParticles(4);
    SimHistory* h = sim->history;
    std::vector<Vec3> out(9);
    h->positionsAt(0.0175f, out.data());  // 9 steps: the ring of 4 has wrapped twice
    ASSERT_EQ(h->currentIndex, 9 % 4);
    // Half a step before the second newest step: halfway between snapshots back 2 and 1.
    const float t = h->time - 1.5f * h->stepSize;
    const Vec3* older = h->snapshotBack(2);
    const Vec3* newer = h->snapshotBack(1);
    h->positionsAt(t, out.data());
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(out[i].x, 0.5f * (older[i].x + newer[i].x), 1e-3f);
        EXPECT_NEAR(out[i].y, 0.5f * (older[i].y + newer[i].y), 1e-3f);
    }
    // Further back than the ring holds: the oldest snapshot kept, not a newer one.
    h->positionsAt(h->time - 10.0f * h->stepSize, out.data());
    const Vec3* oldest = h->snapshotBack(3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i].x, oldest[i].x);
    EXPECT_EQ(h->snapshotBack(-1), h->snapshotBack(3));
}

}  // namespace
