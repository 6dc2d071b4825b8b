// Start-up textures and the screen quads. Texture names are created by LoadTextures (or,
// for the loading picture, by LoadLoadingTexture) and live until process exit.
#pragma once
#include "platform/gl.h"

constexpr int CSIKOS_TEXTURE_COUNT = 4;
constexpr int NOISE_TEXTURE_COUNT = 23;

extern GLuint KavicsCubeMap;       // cube map kavics0..5.png, +X -X +Y -Y +Z -Z
extern GLuint KavicsAlphaCubeMap;  // the same faces, alpha = grey level
extern GLuint CsillagokTexture;    // starfield, alpha as decoded
extern GLuint SzovegTexture;       // closing text, alpha 255
extern GLuint CsikosTextures[CSIKOS_TEXTURE_COUNT];  // striped tube textures, alpha 255
extern GLuint NoiseTextures[NOISE_TEXTURE_COUNT];    // finale noise frames, alpha 255
extern GLuint GrainTexture;        // generated 512 x 512 grain
extern GLuint FractalTexture;      // generated 512 x 512 fractal noise

// Creates the loading picture's texture from "precalc.png" (an empty texture when it
// cannot be read).
GLuint LoadLoadingTexture();
// The loading picture: a 1.6 x 0.8 quad at distance 1 in the current colour. Leaves depth
// testing disabled.
void DrawLoadingQuad(GLuint texture);
// A quad at z = +1 that covers the whole view once the caller has turned the model-view
// half a turn; `inset` moves every edge inwards a little. Draws the bound 2D texture.
void DrawViewQuad(bool inset);
// Creates every start-up texture, the generated ones included, in the fixed order.
void LoadTextures();
