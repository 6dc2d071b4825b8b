// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createTileScene() {}
void drawTileScene(float) {}
void destroyTileScene() {}
