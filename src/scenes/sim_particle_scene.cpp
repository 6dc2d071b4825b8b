// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createSimParticleScene() {}
void drawSimParticleScene(float) {}
void destroySimParticleScene() {}
