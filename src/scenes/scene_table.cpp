#include "scenes/scenes.h"

#include "shell/scene_params.h"

namespace {
struct SceneEntry {
    const bool* enabled;
    void (*draw)(float beat);
};

// Scenes drawn in one frame draw over one another in this order into the same buffers.
const SceneEntry DRAW_ORDER[] = {
    {&SceneParams.OpeningSceneEnabled, drawOpeningScene},
    {&SceneParams.ParticleSceneEnabled, drawParticleScene},
    {&SceneParams.TileSceneEnabled, drawTileScene},
    {&SceneParams.UfoSceneEnabled, drawUfoScene},
    {&SceneParams.ParticleScene2Enabled, drawSimParticleScene},
    {&SceneParams.SimaSceneEnabled, drawSimaScene},
    {&SceneParams.FinaleEnabled, drawFinaleScene},
};
}  // namespace

void buildScenes() {
    createParticleScene();
    createSimParticleScene();
    createOpeningScene();
    createUfoScene();
    createTileScene();
    createSimaScene();
    createFinaleScene();
}

void warmUpScenes() {
    // Drawing is still suppressed: these compute geometry and fill the blob rings only.
    drawParticleScene(16.0f);
    drawSimParticleScene(8.0f);
}

void drawScenes(float beat) {
    for (const SceneEntry& scene : DRAW_ORDER)
        if (*scene.enabled) scene.draw(beat);
}

void destroyScenes() {
    destroySimaScene();
    destroyTileScene();
    destroyUfoScene();
    destroyOpeningScene();
    destroySimParticleScene();
    destroyParticleScene();
    destroyFinaleScene();
}
