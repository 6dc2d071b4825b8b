/*
 * Steps particles under a pull towards the origin and a mutual repulsion, and answers position
 * queries from a ring of recorded steps. createParticleSim fills the state block, fixes the energy
 * and records the first snapshot; SimHistory::positionsAt then runs simStep as often as a request
 * needs. Each step changes the shared state in place and writes one scaled snapshot. The state
 * only moves forward, so earlier times come from the ring, and restartParticleSim is the way back
 * to the start.
 */
#include "blob/particle_sim.h"

#include <cmath>
#include <cstring>
#include <new>

#include "shell/aligned.h"

namespace {

// The step stays the same whatever times callers ask for, so how requests are spaced does not
// change the sequence of recorded states.
constexpr float SIM_STEP = 0.002f;

// The mathematical modulo: -1 wraps to length - 1.
int wrapIndex(int index, int length) {
    // The % operator truncates towards zero: -7 % 5 is -2, and adding the length gives 3.
    int r = index % length;
    return r < 0 ? r + length : r;
}

float lengthSquared(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

float simPotential(const ParticleSim* sim, int i) {
    const Vec3* x = sim->state;
    float p = 0.5f * sim->wellStrength * lengthSquared(x[i]);
    for (int j = 0; j < sim->count; ++j) {
        if (j == i) continue;
        Vec3 d{x[i].x - x[j].x, x[i].y - x[j].y, x[i].z - x[j].z};
        p += 0.5f * sim->repulsion / lengthSquared(d);
    }
    return p;
}

// Differentiates simPotential(i) by x[i] with the other particles held still: 0.5 q / r2 turns
// into -q d / r4. The positions must be distinct, since r2 is a divisor.
Vec3 simGradient(const ParticleSim* sim, int i) {
    const Vec3* x = sim->state;
    const float k = sim->wellStrength, q = sim->repulsion;
    Vec3 push{0.0f, 0.0f, 0.0f};
    for (int j = 0; j < sim->count; ++j) {
        if (j == i) continue;
        Vec3 d{x[i].x - x[j].x, x[i].y - x[j].y, x[i].z - x[j].z};
        float r2 = lengthSquared(d);
        float r4 = r2 * r2;
        push.x += q * d.x / r4;
        push.y += q * d.y / r4;
        push.z += q * d.z / r4;
    }
    return Vec3{k * x[i].x - push.x, k * x[i].y - push.y, k * x[i].z - push.z};
}

float simEnergy(const ParticleSim* sim) {
    const Vec3* v = sim->state + sim->count;
    float e = 0.0f;
    for (int i = 0; i < sim->count; ++i) e += simPotential(sim, i) + 0.5f * lengthSquared(v[i]);
    return e;
}

// state must be sim->state, because simGradient and simPotential read the positions through sim
// and have to see the moves made here.
void simStep(ParticleSim* sim, Vec3* state, Vec3* snapshot, float dt) {
    const int n = sim->count;
    Vec3* x = state;
    Vec3* v = state + n;
    // Each particle moves, then feels the force of the others as they are at that moment:
    // the ones before it have already moved, the ones after it not yet.
    for (int i = 0; i < n; ++i) {
        x[i].x += v[i].x * dt;
        x[i].y += v[i].y * dt;
        x[i].z += v[i].z * dt;
        // Taken after the move, so the velocity change uses the new position (semi-implicit
        // Euler).
        Vec3 g = simGradient(sim, i);
        v[i].x -= g.x * dt;
        v[i].y -= g.y * dt;
        v[i].z -= g.z * dt;
    }
    // Measured in a second pass, once all particles have moved, and summed from the same terms as
    // simEnergy, so that it compares with totalEnergy.
    float kinetic = 0.0f;
    for (int i = 0; i < n; ++i) kinetic += 0.5f * lengthSquared(v[i]);
    float potential = 0.0f;
    for (int i = 0; i < n; ++i) potential += simPotential(sim, i);
    float deficit = sim->totalEnergy - (kinetic + potential);
    // Scaling the velocities by s changes the kinetic energy by (s^2 - 1) K; the divisor
    // max(K, -2 deficit) removes at most half the kinetic energy in one step. With no
    // motion and nothing to remove the quotient is undefined: the velocities stay.
    float divisor = kinetic > -2.0f * deficit ? kinetic : -2.0f * deficit;
    if (divisor > 0.0f) {
        // With kinetic 4 and deficit 1 the divisor is 4, s^2 is 1.25 and the kinetic energy
        // becomes 5, closing the gap at once. With deficit -3 the divisor is 6, s^2 is 0.5 and the
        // kinetic energy drops to 2; later steps remove the rest.
        float s = std::sqrt(deficit / divisor + 1.0f);
        for (int i = 0; i < n; ++i) {
            v[i].x *= s;
            v[i].y *= s;
            v[i].z *= s;
        }
    }
    // Only the recorded copy is scaled; the state keeps the units in which the forces and energies
    // are computed.
    const float scale = sim->outputScale;
    for (int i = 0; i < n; ++i)
        snapshot[i] = Vec3{x[i].x * scale, x[i].y * scale, x[i].z * scale};
}

void simInterpolate(const float* a, const float* b, float* out, float w, int bytes) {
    const float u = 1.0f - w;
    for (int i = 0; i < bytes / 4; ++i) out[i] = a[i] * u + b[i] * w;
}

// The result can come back without a history when a block was not available, so callers must check
// sim->history before asking it for positions.
ParticleSim* createParticleSim(int count, int historyLength, const Vec3* positions,
                               const Vec3* velocities, float wellStrength, float repulsion,
                               float outputScale) {
    ParticleSim* sim = new ParticleSim{};
    sim->count = count;
    sim->wellStrength = wellStrength;
    sim->repulsion = repulsion;
    sim->outputScale = outputScale;
    sim->stepSize = SIM_STEP;
    sim->state = static_cast<Vec3*>(AllocAligned(16, 2 * count * sizeof(Vec3)));
    if (!sim->state) return sim;  // AllocAligned has reported it; the history stays null
    std::memcpy(sim->state, positions, count * sizeof(Vec3));
    std::memcpy(sim->state + count, velocities, count * sizeof(Vec3));
    // Must follow both copies, as simEnergy reads positions and velocities from the state.
    sim->totalEnergy = simEnergy(sim);

    SimHistory* history = new (std::nothrow) SimHistory{};
    if (!history) return sim;
    history->stepSize = SIM_STEP;
    history->length = historyLength;
    history->sim = sim;
    history->snapshotBytes = count * static_cast<int32_t>(sizeof(Vec3));
    history->snapshots = static_cast<Vec3*>(
        AllocAligned(16, static_cast<size_t>(historyLength) * history->snapshotBytes));
    if (!history->snapshots) {
        delete history;
        return sim;
    }
    // Borrowed, not owned: destroyParticleSim frees this block once, through sim->state.
    history->state = sim->state;
    history->stepFunction = simStep;
    history->interpolateFunction = simInterpolate;
    history->currentIndex = 0;
    history->time = 0.0f;
    // Attached only once its snapshots exist, so a non-null history can be stepped and read
    // without another check.
    sim->history = history;
    // Snapshot 0 at time 0 is therefore the state after one step; the starting positions
    // themselves are not recorded.
    history->stepFunction(sim, sim->state, history->snapshots, history->stepSize);
    return sim;
}

// The arrays must hold as many entries as the count given at creation. The blocks are reused, so
// pointers to the simulation and its history stay valid.
void restartParticleSim(ParticleSim* sim, const Vec3* positions, const Vec3* velocities) {
    if (!sim || !sim->state) return;
    const int count = sim->count;
    std::memcpy(sim->state, positions, count * sizeof(Vec3));
    std::memcpy(sim->state + count, velocities, count * sizeof(Vec3));
    sim->totalEnergy = simEnergy(sim);
    SimHistory* history = sim->history;
    if (!history) return;
    // Clears the steps of the previous run, so a request for a time before 0 cannot read positions
    // left over from it.
    std::memset(history->snapshots, 0, static_cast<size_t>(history->length) * history->snapshotBytes);
    history->currentIndex = 0;
    history->time = 0.0f;
    history->stepFunction(sim, sim->state, history->snapshots, history->stepSize);
}

void destroyParticleSim(ParticleSim* sim) {
    if (!sim) return;
    if (sim->history) {
        FreeAligned(sim->history->snapshots);
        delete sim->history;
    }
    FreeAligned(sim->state);
    delete sim;
}

Vec3* SimHistory::snapshotBack(int j) {
    return snapshots + wrapIndex(currentIndex - j, length) * sim->count;
}

void SimHistory::positionsAt(float t, Vec3* out) {
    if (t < time) {
        // Counts steps back from the newest snapshot. With time 0.010 and t 0.007, u is 1.5, d is
        // 2 and w is 0.5: halfway between the snapshots of 0.006 and 0.008. As t is below time, d
        // is at least 1 and back - 1 never goes negative.
        float u = (time - t) / stepSize;
        float d = std::ceil(u);
        float w = d - u;
        // Further back than the ring reaches, the indices would wrap into newer steps:
        // answer with the oldest step kept instead.
        if (!(d <= static_cast<float>(length - 1))) {
            d = static_cast<float>(length - 1);
            w = 0.0f;
        }
        int back = static_cast<int>(d);
        interpolateFunction(reinterpret_cast<const float*>(snapshotBack(back)),
                            reinterpret_cast<const float*>(snapshotBack(back - 1)),
                            reinterpret_cast<float*>(out), w, snapshotBytes);
        return;
    }
    float u = (t - time) / stepSize;
    float c = std::floor(u);
    // One step more than the whole steps in u, so that t ends up between the two newest snapshots.
    // With time 0.010 and t 0.015, u is 2.5 and three steps lead to 0.016; the result lies halfway
    // between 0.014 and 0.016. Even t equal to time takes one step.
    int steps = static_cast<int>(c) + 1;
    for (int s = 0; s < steps; ++s) {
        currentIndex = (currentIndex + 1) % length;
        stepFunction(sim, state, snapshots + currentIndex * sim->count, stepSize);
    }
    // Added as one product, so time is rounded once per request and not once per step.
    time += (c + 1.0f) * stepSize;
    interpolateFunction(reinterpret_cast<const float*>(snapshotBack(1)),
                        reinterpret_cast<const float*>(snapshotBack(0)),
                        reinterpret_cast<float*>(out), u - c, snapshotBytes);
}
