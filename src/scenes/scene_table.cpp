#include "scenes/scenes.h"
#include "scenes/scene_list.h"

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
    const char* name;  // as the show's parts and --list-scenes name the scene
    const bool* enabled;
    void (*draw)(float beat);
};

// Scenes drawn in one frame draw over one another in this order into the same buffers.
const SceneEntry DRAW_ORDER[] = {
    {"opening", &SceneParams.OpeningSceneEnabled, drawOpeningScene},
    {"particle", &SceneParams.ParticleSceneEnabled, drawParticleScene},
    {"tile", &SceneParams.TileSceneEnabled, drawTileScene},
    {"ufo", &SceneParams.UfoSceneEnabled, drawUfoScene},
    {"sim_particle", &SceneParams.ParticleScene2Enabled, drawSimParticleScene},
    {"sima", &SceneParams.SimaSceneEnabled, drawSimaScene},
    {"finale", &SceneParams.FinaleEnabled, drawFinaleScene},
};
constexpr int SCENE_COUNT = sizeof DRAW_ORDER / sizeof DRAW_ORDER[0];

// The show's parts: where each begins and ends, the beat of its still, and the scenes the
// Timeline draws there. The Timeline's steps are the show; the scenes tests hold this
// list to them at each part's first beat, its still and just below its end.
const ShowPart SHOW_PARTS[] = {
    {"opening", 0.0f, 128.0f, 100.0f, {"opening"}},
    {"picture tiles", 128.0f, 144.0f, 142.0f, {"tile"}},
    {"saucer", 144.0f, 176.0f, 164.0f, {"opening", "ufo"}},
    {"striped tubes", 176.0f, 240.0f, 220.0f, {"particle"}},
    {"blob shells", 240.0f, 272.0f, 250.0f, {"opening", "sima"}},
    {"simulated tubes", 272.0f, 304.0f, 290.0f, {"sim_particle"}},
    {"bare tubes", 304.0f, 368.0f, 330.0f, {"particle"}},
    {"finale", 368.0f, 400.0f, 376.0f, {"finale"}},
};
constexpr int PART_COUNT = sizeof SHOW_PARTS / sizeof SHOW_PARTS[0];

const char* const* makeSceneNames() {
    static const char* names[SCENE_COUNT];
    for (int i = 0; i < SCENE_COUNT; ++i) names[i] = DRAW_ORDER[i].name;
    return names;
}
}  // namespace

const ShowPart* showParts(int* count) {
    *count = PART_COUNT;
    return SHOW_PARTS;
}

const char* const* sceneNames(int* count) {
    static const char* const* names = makeSceneNames();
    *count = SCENE_COUNT;
    return names;
}

std::string enabledSceneNames() {
    std::string names;
    for (const SceneEntry& scene : DRAW_ORDER) {
        if (!*scene.enabled) continue;
        if (!names.empty()) names += '+';
        names += scene.name;
    }
    return names;
}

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
