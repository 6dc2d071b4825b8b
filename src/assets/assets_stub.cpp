// Placeholder until the texture loader lands.
#include "assets/assets.h"

GLuint LoadLoadingTexture() { return 0; }
void DrawLoadingQuad(GLuint) {}
void LoadTextures() {}
