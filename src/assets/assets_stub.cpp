// Placeholder until the texture loader lands.
#include "assets/assets.h"

// Holds the texture names at 0 and gives the loading and drawing calls bodies that do nothing.
GLuint KavicsCubeMap = 0;
GLuint KavicsAlphaCubeMap = 0;
GLuint CsillagokTexture = 0;
GLuint SzovegTexture = 0;
GLuint CsikosTextures[CSIKOS_TEXTURE_COUNT] = {};
GLuint NoiseTextures[NOISE_TEXTURE_COUNT] = {};
GLuint GrainTexture = 0;
GLuint FractalTexture = 0;

// Name 0 is OpenGL's default texture, so binding the result is legal.
GLuint LoadLoadingTexture() { return 0; }
void DrawLoadingQuad(GLuint) {}
void DrawViewQuad(bool) {}
void LoadTextures() {}
