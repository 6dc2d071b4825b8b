// CPU cost of the scenes' start-up and per-frame work, without the GL driver.
// Sections: the Sima scene; the UFO scene; the opening scene; the particle scenes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "datagen.h"
#include "heap_trim.h"
#include "platform/platform.h"
#include "scenes/opening_scene.h"
#include "blob/blob_render.h"
#include "blob/particle_bolb.h"
#include "blob/particle_sim.h"
#include "scenes/particle_scene.h"
#include "scenes/scene_seek.h"
#include "scenes/scenes.h"
#include "scenes/sima_scene.h"
#include "scenes/ufo_scene.h"
#include "shell/aligned.h"
#include "shell/gl_window.h"
#include "shell/music.h"
#include "shell/scene_params.h"

namespace {

// ---- Sima scene -----------------------------------------------------------------------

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

// ---- UFO scene ------------------------------------------------------------------------

// One UFO frame's vertex work: copy the model back and turn, lean and place every vertex
// of the show's saucer, the model the data generator writes into ufo.vtx.
void BM_UfoFrame(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    const std::vector<uint8_t> file = datagen::makeUfoVtx();
    const int32_t size = int32_t(file.size());
    unsigned char* model = static_cast<unsigned char*>(AllocAligned(128, size));
    unsigned char* work = static_cast<unsigned char*>(AllocAligned(64, size));
    std::memcpy(model, file.data(), file.size());
    const int32_t groups = countVtxGroups(model, file.size());
    int64_t triangles = 0;
    for (size_t offset = 0, g = 0; g < size_t(groups); ++g, offset = vtxNextGroup(model, offset))
        triangles += vtxGroupAt(model, offset)->triangleCount;
    float b = 0.0f;
    for (auto _ : state) {
        transformUfoModel(model, work, size, groups, b);
        benchmark::DoNotOptimize(work);
        b += 138.0f / 60.0f / 60.0f;
        if (b > 32.0f) b = 0.0f;
    }
    state.counters["triangles"] = benchmark::Counter(double(triangles));
    FreeAligned(work);
    FreeAligned(model);
}
BENCHMARK(BM_UfoFrame)->Unit(benchmark::kMicrosecond);

// ---- Opening scene --------------------------------------------------------------------

// The demo's start-up state: the allocator tuned, the random table, a 16:9 window.
void prepareShell() {
    static bool done = false;
    if (done) return;
    platform::tuneAllocator();
    if (!RandomTable) FillRandomTable();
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

// The same as the demo's start-up sees it: every block fresh from the system (first-touch
// page faults instead of reused heap memory that calloc has to clear). In wasm the memory
// cannot be given back, so there this times reused memory like the construction above.
void BM_OpeningSceneFreshConstruction(benchmark::State& state) {
    prepareShell();
    for (auto _ : state) {
        OpeningScene* scene = newOpeningScene();
        benchmark::DoNotOptimize(scene->meshData);
        state.PauseTiming();
        deleteOpeningScene(scene);
        returnFreedHeapToSystem();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpeningSceneFreshConstruction)->Unit(benchmark::kMillisecond);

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

// ---- Particle scenes: the two start-up fills of the slab rings, and one frame's ring
// advance plus tube composition (and, for the simulated scene, its per-vertex lighting).

void setUpShared() {
    if (!RandomTable) FillRandomTable();
    createBlobVertexArray();
    if (!PositionScratch) PositionScratch = static_cast<Vec3*>(AllocAligned(16, 512));
    OrbitCount = 5;
}

ParticleSim* makeSim() {
    Vec3 x[9], v[9];
    const float* R = RandomTable;
    for (int i = 0; i < 9; ++i) {
        x[i] = Vec3{(2.0f * R[1122 + 2 * i] - 1.0f) * 1.9f, (2.0f * R[1123 + 2 * i] - 1.0f) * 1.9f, 0.0f};
        v[i] = Vec3{(2.0f * R[1140 + 2 * i] - 1.0f) * 3.1f, (2.0f * R[1141 + 2 * i] - 1.0f) * 3.1f, 0.0f};
    }
    return createParticleSim(9, 788, x, v, 4.8f, 1.8f, 1.35f);
}

// Both warm-up draws' ring work: 401 slabs of five orbiting particles, then 587 slabs of
// nine simulated ones (about 2,950 simulation steps). Construction is not timed.
void BM_WarmUpFills(benchmark::State& state) {
    setUpShared();
    SceneParams = SceneParamsRecord{};
    for (auto _ : state) {
        state.PauseTiming();
        ParticleBolb* orbit = new ParticleBolb(5, nullptr, orbitPositions);
        ParticleSim* sim = makeSim();
        ParticleBolb* simulated = new ParticleBolb(9, sim, simulatedPositions);
        state.ResumeTiming();
        benchmark::DoNotOptimize(composeTube(orbit, 4.0f));
        benchmark::DoNotOptimize(composeTube(simulated, simSceneTubeClock(8.0f)));
        state.PauseTiming();
        destroyParticleBolb(simulated);
        destroyParticleSim(sim);
        destroyParticleBolb(orbit);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WarmUpFills)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame at 60 frames per second in the fast untextured window (0.55 clock units per
// beat, 2.3 beats per second: about two new slabs a frame) and its shaded tube.
void BM_ParticleSceneFrame(benchmark::State& state) {
    setUpShared();
    SceneParams = SceneParamsRecord{};
    ParticleBolb* orbit = new ParticleBolb(5, nullptr, orbitPositions);
    composeTube(orbit, 20.0f);
    SceneParams.ParticleSceneEnabled = true;
    SceneParams.ParticleSceneTextured = state.range(0) != 0;
    SceneParams.CameraDistanceScale = 1.75f;
    float s = 20.0f;
    int triangles = 0;
    for (auto _ : state) {
        s += 0.55f * 2.3f / 60.0f;
        triangles = composeTube(orbit, s);
        benchmark::DoNotOptimize(BlobVertexArray);
    }
    state.counters["triangles"] = triangles;
    destroyParticleBolb(orbit);
}
BENCHMARK(BM_ParticleSceneFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One frame of the simulated scene at 60 frames per second: ring advance, plain copy and
// the three-light shading of every vertex.
void BM_SimParticleSceneFrame(benchmark::State& state) {
    setUpShared();
    SceneParams = SceneParamsRecord{};
    ParticleSim* sim = makeSim();
    ParticleBolb* simulated = new ParticleBolb(9, sim, simulatedPositions);
    float d = 8.0f;
    composeTube(simulated, simSceneTubeClock(d));
    SceneParams.CameraDistanceScale = 1.1f;
    int triangles = 0;
    for (auto _ : state) {
        d += 2.3f / 60.0f;
        triangles = composeTube(simulated, simSceneTubeClock(d));
        lightSimVertices(BlobVertexArray, 3 * triangles, simSceneLights(-23.0f * d, -99.0f));
        benchmark::DoNotOptimize(BlobVertexArray);
    }
    state.counters["triangles"] = triangles;
    destroyParticleBolb(simulated);
    destroyParticleSim(sim);
}
BENCHMARK(BM_SimParticleSceneFrame)->Unit(benchmark::kMicrosecond);

// ---- Seeking ---------------------------------------------------------------------------

// What a seek to the beat costs before its first frame can be drawn: every scene's state
// put where a run from beat 0 at 60 frames per second leaves it (the frames before it
// stepped through without drawing), and the tube the beat shows built. The scenes with
// state are built once, as start-up builds them (no GL needed); the worst beats lie at the
// ends of the tube scenes, where the most slabs and simulation steps come before.
void BM_SeekReady(benchmark::State& state) {
    static bool built = false;
    if (!built) {
        if (!RandomTable) FillRandomTable();
        AspectRatio = 16.0f / 9.0f;
        createParticleScene();
        createSimParticleScene();
        createOpeningScene();
        built = true;
    }
    const float beat = static_cast<float>(state.range(0)) / 10.0f;
    for (auto _ : state) {
        seekScenes(MusicFrameOfBeat(beat), REAL_TIME_FRAME_GRID);
        Timeline(beat);
        if (SceneParams.ParticleSceneEnabled) fillParticleSceneRing(beat);
        if (SceneParams.ParticleScene2Enabled) fillSimParticleSceneRing(beat);
    }
}
BENCHMARK(BM_SeekReady)
    ->Arg(0)->Arg(1270)->Arg(2000)->Arg(2399)->Arg(2700)->Arg(2880)->Arg(3039)->Arg(3100)
    ->Arg(3400)->Arg(3679)->Arg(3999)
    ->ArgName("beat_x10")->Unit(benchmark::kMillisecond);

}  // namespace
