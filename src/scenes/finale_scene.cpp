// Placeholder until the scene lands.
#include "scenes/scenes.h"

void createFinaleScene() {}
void drawFinaleScene(float) {}
void destroyFinaleScene() {}
