// Start-up textures and the screen quads.
#pragma once
#include "platform/gl.h"

// Creates the loading picture's texture from "precalc.png" (0 when it cannot be read).
GLuint LoadLoadingTexture();
// The loading picture: a 1.6 x 0.8 quad at distance 1, textured with `texture`.
void DrawLoadingQuad(GLuint texture);
// Creates every start-up texture, the generated ones included.
void LoadTextures();
