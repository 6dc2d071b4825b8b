#include "scenes/scenes.h"

#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "scenes/particle_scene.h"
#include "shell/scene_params.h"

namespace {
// What the warm-up draws spend nearly all their time on: the slabs up to their clocks.
void fillWarmUpRings() {
    fillParticleSceneRing(PARTICLE_WARM_UP_BEAT);
    fillSimParticleSceneRing(SIM_PARTICLE_WARM_UP_BEAT);
}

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
    // The particle rings depend on nothing the later scenes build or read, so a worker
    // fills them for the warm-up while the other scenes are built here; the warm-up
    // draws then find their slabs made (the same slabs, in the same order per ring).
    std::thread ringFiller;
    try {
        if (platform::THREADS_AVAILABLE) ringFiller = std::thread(fillWarmUpRings);
    } catch (const std::system_error&) {
    }
    if (!ringFiller.joinable()) fillWarmUpRings();  // no thread to be had: fill them here
    createOpeningScene();
    createUfoScene();
    createTileScene();
    createSimaScene();
    createFinaleScene();
    if (ringFiller.joinable()) ringFiller.join();
}

void warmUpScenes() {
    // Drawing is still suppressed: these compute geometry and fill the blob rings only.
    drawParticleScene(PARTICLE_WARM_UP_BEAT);
    drawSimParticleScene(SIM_PARTICLE_WARM_UP_BEAT);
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
