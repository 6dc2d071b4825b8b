// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createSimaScene() {}
void drawSimaScene(float) {}
void destroySimaScene() {}
