// The two computed textures. Both read RandomTable (it must be filled first) and are the
// same on every run and machine, bit for bit.
//   GrainTexture:   512 x 512 grey grain, one byte per texel (126..251).
//   FractalTexture: 512 x 512 RGBA coloured fractal value noise.
// Texel (column x, row y) is at index y * 512 + x; row 0 is uploaded first (t = 0).
#pragma once
#include <cstdint>

constexpr int PROCEDURAL_TEXTURE_SIZE = 512;

// Trilinear value noise on a 16 x 16 x 16 lattice per channel (0..4) that repeats every 16
// units on each axis; lattice values are RandomTable[channel * 4096 + (Z * 16 + Y) * 16 + X].
float ValueNoise(int channel, float x, float y, float z);
// Six octaves of ValueNoise, frequency 1, 2, 4, ... with amplitude 1/2, 1/4, ...; 0..0.984375.
float FractalNoise(int channel, float x, float y, float z);

// Fills 512 * 512 bytes of grain.
void FillGrainTexels(uint8_t* texels);
// Fills 512 * 512 * 4 bytes of fractal texels (red, green, blue, alpha). Computes a row at
// a time on several lanes; the texels equal FillFractalTexelsScalar's bit for bit.
void FillFractalTexels(uint8_t* texels);
// The same texels one FractalNoise call at a time: the reference the fast fill must match.
void FillFractalTexelsScalar(uint8_t* texels);

// Create, fill and upload the textures (GL context current). Their texel blocks come from
// AllocAligned (alignment 64) and stay allocated for the run.
void MakeGrainTexture();
void MakeFractalTexture();
