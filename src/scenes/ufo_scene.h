// The saucer read from "ufo.vtx": its path and the per-frame transform of the model's
// bytes, exposed for the tests. The model is the file as loaded: groups of
// (32-byte header, 3·T vertices of 8 floats: x y z, nx ny nz, u v), back to back.
#pragma once
#include <cstdint>

#include "assets/vtx.h"

// Offset of the saucer at scene time b (beats since UfoSceneStart, 0..32) before the
// shake: the swaying base path plus the four-beat window's jump.
struct UfoPathOffset {
    float t, u, w;
};
UfoPathOffset ufoPathOffset(float b);
// Amplitude of the random shake at b: 0..2, pulsing with a period of 8 beats.
float ufoShakeAmplitude(float b);

// Bytes of the model's whole groups, 4·Σ(24·T + 8) over the groups, walking at most
// `groupCount` groups and stopping before a group that would run past `fileSize` or has
// a negative triangle count. `groupsUsed` receives the number of groups kept.
int32_t ufoModelSize(const unsigned char* model, int32_t fileSize, int32_t groupCount,
                     int32_t* groupsUsed);

// Rebuilds `work` from `model` (`modelSize` bytes, `groupCount` groups) and turns, leans and
// places every vertex for scene time b. Needs the RandomTable; the result depends only on b.
void transformUfoModel(const unsigned char* model, unsigned char* work, int32_t modelSize,
                       int32_t groupCount, float b);
