// What the two particle scenes share and what their draws compute before touching
// OpenGL: the orbit paths, the scene clock, the texture and grain choices, and the
// simulated scene's position source and light points.
#pragma once
#include "blob/bolb_base.h"
#include "mesh/vector.h"

struct ShadedVertex;

// 512 bytes, 16-byte aligned, created by the particle blob scene: the simulated scene's
// position function reads the simulation's positions into it.
extern Vec3* PositionScratch;
// Number of particles orbitPositions fills (5).
extern int OrbitCount;

// Paths of sums of sines in the plane: particle i from RandomTable[1321 + 27 i ...] at
// time t (bars). z = 0; w is left alone. source is not used.
void orbitPositions(void* source, float t, ParticlePosition* out);

// The particle blob scene's clock at `beat`: (beat - ParticleSceneStart) / 4 while
// textured, and 0.55 per beat after ParticleSceneSpeedupBeat otherwise.
float particleSceneClock(float beat);
// The slabs the particle blob scene's draw at `beat` would make first, made now: the ring
// advanced to the scene clock. No OpenGL; may run on another thread while nothing else
// touches the scene (the warm-up's fill during scene construction).
void fillParticleSceneRing(float beat);
// The same for the simulated scene's ring.
void fillSimParticleSceneRing(float beat);

// Index into CsikosTextures for clock s: a new stripe picture every 2 units, in turn.
int particleSceneTexture(float s);
// Grey level of the grain overlay: 1 when textured, else a flash at each step of s / 2
// that fades to half within 0.35 of the period.
float particleSceneGrainLevel(float s);

// The simulated scene's clock for the tube at local beat d.
float simSceneTubeClock(float d);
// The position source of the simulated scene's blob: source is the ParticleSim; writes
// 6.5 times the simulation's x and y at ParticleScene2PathSpeed * t.
void simulatedPositions(void* source, float t, ParticlePosition* out);

// The three light points of the simulated scene for turn h (degrees) and the camera's
// distance term M = -90 CameraDistanceScale.
struct SimSceneLights {
    Vec3 e[3];
};
SimSceneLights simSceneLights(float h, float m);
// Replaces every vertex's colour (which holds its normal) by the squared cosines towards
// the three lights, alpha 1, and its texture coordinate by the light direction E1
// reflected about the normal.
void lightSimVertices(ShadedVertex* vertices, int count, const SimSceneLights& lights);
