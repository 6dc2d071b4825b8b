// A few particles in a harmonic well that repel each other, integrated with a fixed step
// at constant total energy, and the ring of recorded positions (SimHistory) from which
// callers read the positions at any time: the history steps the simulation forward as
// far as a request needs and interpolates linearly between two recorded steps.
#pragma once
#include <cstdint>

#include "mesh/vector.h"

struct SimHistory;

struct ParticleSim {
    int32_t count;        // particles n
    float totalEnergy;    // fixed at creation; every step's velocity rescale keeps it
    float wellStrength;   // k: the well's potential is k/2 |x|^2
    float repulsion;      // q: a pair's potential is q/2 / |xi - xj|^2 (per particle)
    float outputScale;    // factor applied to the positions recorded in the history
    float stepSize;       // 0.002
    SimHistory* history;  // null when it could not be allocated
    Vec3* state;          // n positions followed by n velocities (16-byte aligned block)
};

// One integration step: moves the particles by dt in index order, restores the energy
// and writes the n scaled positions into snapshot.
using SimStepFunction = void (*)(ParticleSim* sim, Vec3* state, Vec3* snapshot, float dt);
// out = a (1 - w) + b w over bytes / 4 floats.
using SimInterpolateFunction = void (*)(const float* a, const float* b, float* out, float w,
                                        int bytes);

struct SimHistory {
    float stepSize;        // time between two recorded steps (0.002)
    int32_t length;        // snapshots kept
    ParticleSim* sim;
    Vec3* snapshots;       // length snapshots of n positions each (16-byte aligned block)
    int32_t snapshotBytes; // n * 12
    Vec3* state;           // the simulation's state vector
    SimStepFunction stepFunction;
    SimInterpolateFunction interpolateFunction;
    int32_t currentIndex;  // snapshot of the newest step, taken at `time`
    float time;

    // Writes the n positions at time t into out (n entries). Times at or after `time`
    // step the simulation forward; earlier ones are read from the recorded snapshots,
    // at most length - 1 steps back (older requests return the oldest snapshot kept).
    void positionsAt(float t, Vec3* out);
    // Snapshot currentIndex - j, wrapped into 0 .. length - 1.
    Vec3* snapshotBack(int j);
};

// Copies the starting state, fixes the total energy, creates the history of
// historyLength snapshots and records snapshot 0 by one step. count >= 1, historyLength >= 2.
ParticleSim* createParticleSim(int count, int historyLength, const Vec3* positions,
                               const Vec3* velocities, float wellStrength, float repulsion,
                               float outputScale);
// Back to the state createParticleSim left, from the same starting state: the energy
// fixed again, the history emptied and snapshot 0 recorded by one step. Nothing is
// allocated; a simulation whose blocks were not had stays as it is.
void restartParticleSim(ParticleSim* sim, const Vec3* positions, const Vec3* velocities);
// Releases the snapshots and the history, then the state and the simulation itself.
void destroyParticleSim(ParticleSim* sim);

// k/2 |xi|^2 + sum over j != i of q/2 / |xi - xj|^2, from the current state.
float simPotential(const ParticleSim* sim, int i);
// k xi - sum over j != i of q (xi - xj) / |xi - xj|^4, from the current state.
Vec3 simGradient(const ParticleSim* sim, int i);
// Total kinetic plus potential energy of the current state.
float simEnergy(const ParticleSim* sim);
// The step used by every history (see SimStepFunction).
void simStep(ParticleSim* sim, Vec3* state, Vec3* snapshot, float dt);
void simInterpolate(const float* a, const float* b, float* out, float w, int bytes);
