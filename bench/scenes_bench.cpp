// CPU cost of the scenes' start-up and per-frame work, without the GL driver.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/platform.h"
#include "scenes/opening_scene.h"
#include "scenes/sima_scene.h"
#include "shell/aligned.h"
#include "shell/gl_window.h"

namespace {

// One Sima frame: the five sources, both shells over the 41^3 grid, shading into the
// vertex array. Steps through the scene's 32 beats at 60 frames per second of music.
void BM_SimaFrame(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    SimaScene scene{};
    if (!createSimaSceneObjects(&scene)) {
        state.SkipWithError("allocation failed");
        return;
    }
    float s = 0.0f;
    int64_t triangles = 0;
    for (auto _ : state) {
        triangles += buildSimaFrame(&scene, s);
        s += 138.0f / 60.0f / 60.0f;
        if (s >= 32.0f) s = 0.0f;
    }
    state.counters["triangles"] =
        benchmark::Counter(double(triangles), benchmark::Counter::kAvgIterations);
    destroySimaSceneObjects(&scene);
}
BENCHMARK(BM_SimaFrame)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The two shells alone, the blob's share of a Sima frame.
void BM_SimaShells(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    SimaScene scene{};
    if (!createSimaSceneObjects(&scene)) {
        state.SkipWithError("allocation failed");
        return;
    }
    float s = 0.0f;
    for (auto _ : state) {
        simaWobble(s, scene.wobbleSources);
        benchmark::DoNotOptimize(scene.blob->buildTwoLayerSurface(
            scene.wobbleSources, SIMA_SOURCE_COUNT, simaSecondIso(s)));
        s += 138.0f / 60.0f / 60.0f;
        if (s >= 32.0f) s = 0.0f;
    }
    destroySimaSceneObjects(&scene);
}
BENCHMARK(BM_SimaShells)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The demo's start-up state: the allocator tuned, the random table, a 16:9 window.
void prepareShell() {
    static bool done = false;
    if (done) return;
    platform::tuneAllocator();
    FillRandomTable();
    AspectRatio = 16.0f / 9.0f;
    done = true;
}

// The opening scene: 120 meshes from four SimaBolbs, the element blocks, the scratch.
void BM_OpeningSceneConstruction(benchmark::State& state) {
    prepareShell();
    for (auto _ : state) {
        OpeningScene* scene = newOpeningScene();
        benchmark::DoNotOptimize(scene->meshData);
        deleteOpeningScene(scene);
    }
}
BENCHMARK(BM_OpeningSceneConstruction)->Unit(benchmark::kMillisecond);

// Counts what a walk would draw: the flyer vertices prepared for the driver.
struct FrameWork {
    OpeningScene* scene;
    long vertices;
};
void countSprite(void*, int, float) {}
void prepareFlyerElement(void* context, int k, float e) {
    FrameWork* work = static_cast<FrameWork*>(context);
    FlyerView view;
    work->vertices += prepareFlyer(*work->scene, k, e, &view);
}
void skipFlyer(void*, int, float) {}

// The opening scene as the show leaves it at `beat`: every frame from the start at 60
// frames per second, with the timeline's flyer clock (flyers on after beat 64).
void playTo(OpeningScene& scene, float beat) {
    OpeningElements elements = openingElements(scene);
    const OpeningDrawer none{countSprite, skipFlyer, nullptr};
    for (int frame = 0; frame / 60.0f * 2.3f < beat; ++frame) {
        const float b = frame / 60.0f * 2.3f;  // 138 beats per minute
        const bool flyersOn = b > 64.0f;
        walkOpeningElements(elements, b, flyersOn ? b - 64.0f : b, true, flyersOn, AspectRatio,
                            RandomTable, none);
    }
}

// One frame's CPU work with flyers on: sort, walk, and every visible flyer turned, shaded
// and reflected into the vertex scratch. The frame is the busiest one of the flyer
// section (most flyer vertices) at 60 frames per second.
void BM_OpeningFrameCpu(benchmark::State& state) {
    prepareShell();
    OpeningScene* scene = newOpeningScene();
    // Find the busiest frame.
    Flyer flyers[FLYER_COUNT];
    Sprite sprites[SPRITE_COUNT];
    float busiestBeat = 64.0f;
    long busiestVertices = 0;
    {
        OpeningElements elements = openingElements(*scene);
        FrameWork work{scene, 0};
        const OpeningDrawer count{countSprite, prepareFlyerElement, &work};
        const OpeningDrawer none{countSprite, skipFlyer, nullptr};
        for (int frame = 0;; ++frame) {
            const float b = frame / 60.0f * 2.3f;
            if (b >= 128.0f) break;
            const bool flyersOn = b > 64.0f;
            work.vertices = 0;
            walkOpeningElements(elements, b, flyersOn ? b - 64.0f : b, true, flyersOn,
                                AspectRatio, RandomTable, flyersOn ? count : none);
            if (work.vertices > busiestVertices) {
                busiestVertices = work.vertices;
                busiestBeat = b;
            }
        }
    }
    deleteOpeningScene(scene);
    scene = newOpeningScene();
    playTo(*scene, busiestBeat);
    std::memcpy(flyers, scene->flyers, sizeof flyers);
    std::memcpy(sprites, scene->sprites, sizeof sprites);

    OpeningElements elements = openingElements(*scene);
    FrameWork work{scene, 0};
    const OpeningDrawer drawer{countSprite, prepareFlyerElement, &work};
    for (auto _ : state) {
        std::memcpy(scene->flyers, flyers, sizeof flyers);  // the same frame every time
        std::memcpy(scene->sprites, sprites, sizeof sprites);
        work.vertices = 0;
        walkOpeningElements(elements, busiestBeat, busiestBeat - 64.0f, true, true,
                            AspectRatio, RandomTable, drawer);
        benchmark::DoNotOptimize(work.vertices);
    }
    state.counters["beat"] = busiestBeat;
    state.counters["vertices"] = static_cast<double>(work.vertices);
    deleteOpeningScene(scene);
}
BENCHMARK(BM_OpeningFrameCpu)->Unit(benchmark::kMicrosecond);

}  // namespace
