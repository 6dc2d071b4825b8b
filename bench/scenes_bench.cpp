// CPU cost of the scenes' per-frame work, without the GL driver.
#include <benchmark/benchmark.h>

#include "scenes/sima_scene.h"
#include "shell/aligned.h"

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
