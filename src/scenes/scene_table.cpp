#include "scenes/scenes.h"

#include "shell/scene_params.h"

namespace {
struct SceneEntry {
    bool* enabled;
    void (*draw)(float beat);
};

// Drawing order: opening, particle blob, picture tiles, UFO, simulated particle blob,
// Sima blob, finale. Scenes draw over one another into the same buffers.
const SceneEntry DRAW_ORDER[] = {
    {nullptr, nullptr},
};
}  // namespace

void buildScenes() {}

void warmUpScenes() {}

void drawScenes(float beat) {
    for (const SceneEntry& scene : DRAW_ORDER)
        if (scene.enabled && *scene.enabled && scene.draw) scene.draw(beat);
}

void destroyScenes() {}
