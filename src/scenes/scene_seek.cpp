#include "scenes/scene_seek.h"

#include "scenes/particle_scene.h"
#include "scenes/scenes.h"
#include "shell/music.h"
#include "shell/scene_params.h"

namespace {

struct SkipEntry {
    const bool* enabled;
    void (*skip)(float beat);
};

// The scenes whose draws change their state, as drawScenes would call them.
const SkipEntry SKIP_ORDER[] = {
    {&SceneParams.OpeningSceneEnabled, skipOpeningScene},
    {&SceneParams.ParticleSceneEnabled, skipParticleScene},
    {&SceneParams.ParticleScene2Enabled, skipSimParticleScene},
};

}  // namespace

uint64_t gridMusicFrame(const FrameGrid& grid, uint64_t n) {
    return grid.origin + n * grid.musicFrames / grid.frames;
}

uint64_t seekScenes(uint64_t musicFrame, const FrameGrid& grid) {
    // As start-up leaves them: the record's first values, the scenes as built and the
    // warm-up draws, which run before any Timeline. The reduced-flash look is the
    // viewer's choice, not the show's state: it stays.
    const bool reduceFlashes = SceneParams.ReduceFlashes;
    SceneParams = SceneParamsRecord{};
    SceneParams.ReduceFlashes = reduceFlashes;
    restartOpeningScene();
    restartParticleScene();
    restartSimParticleScene();
    skipParticleScene(PARTICLE_WARM_UP_BEAT);
    skipSimParticleScene(SIM_PARTICLE_WARM_UP_BEAT);
    return stepScenes(musicFrame, grid);
}

uint64_t stepScenes(uint64_t musicFrame, const FrameGrid& grid) {
    uint64_t n = 0;
    for (;; ++n) {
        const uint64_t frame = gridMusicFrame(grid, n);
        if (frame >= musicFrame) break;
        const float beat = BeatFromPosition(frame * 4);
        Timeline(beat);
        for (const SkipEntry& scene : SKIP_ORDER)
            if (*scene.enabled) scene.skip(beat);
    }
    return n;
}
