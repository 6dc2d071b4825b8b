// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createOpeningScene() {}
void drawOpeningScene(float) {}
void destroyOpeningScene() {}
