// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createParticleScene() {}
void drawParticleScene(float) {}
void destroyParticleScene() {}
