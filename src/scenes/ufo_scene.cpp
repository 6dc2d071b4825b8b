// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createUfoScene() {}
void drawUfoScene(float) {}
void destroyUfoScene() {}
