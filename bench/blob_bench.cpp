// Costs of the implicit surfaces: the Sima scene's per-frame two-shell rebuild, the
// opening scene's 120 start-up meshes and one particle slab. Source layouts come from
// the random table exactly as the scenes take them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "blob/particle_bolb.h"
#include "blob/sima_bolb.h"
#include "shell/aligned.h"

namespace {

const float* randomTable() {
    if (!RandomTable) FillRandomTable();
    return RandomTable;
}

float unitSigned(float r) { return 2.0f * r - 1.0f; }

// The Sima scene's five drifting sources at scene time s.
void wobble(float s, ParticlePosition* sources) {
    const float* R = randomTable();
    float sum[3] = {};
    for (int i = 0; i < 5; ++i) {
        const int p = 1321 + 27 * i;
        float c[3];
        for (int axis = 0; axis < 3; ++axis) {
            float v = unitSigned(R[p + axis]);
            for (int m = 0; m < 4; ++m) {
                const int q = p + 3 + 6 * m + 2 * axis;
                v += static_cast<float>(std::sin(1.1f * s * unitSigned(R[q]) + unitSigned(R[q + 1])));
            }
            c[axis] = 4.2f * v;
            sum[axis] += c[axis];
        }
        sources[i] = ParticlePosition{c[0], c[1], c[2], 0.0f};
    }
    for (int i = 0; i < 5; ++i) {
        sources[i].x -= sum[0] * 0.2f;
        sources[i].y -= sum[1] * 0.2f;
        sources[i].z = sources[i].z - sum[2] * 0.2f + 20.0f;
    }
}

float secondIso(float s) { return static_cast<float>(std::sin(s * 0.25 * 3.141592653589793) * 0.13 + 0.63); }

// One frame of the Sima scene, frames taken every 0.25 beats over its 32 beats.
void BM_SimaTwoLayerSurface(benchmark::State& state) {
    SimaBolb* blob = new SimaBolb(40, 6.532f, 42.66702651977539f);
    ParticlePosition sources[5];
    int frame = 0;
    int64_t triangles = 0;
    for (auto _ : state) {
        const float s = 0.25f * static_cast<float>(frame++ % 128);
        wobble(s, sources);
        triangles += blob->buildTwoLayerSurface(sources, 5, secondIso(s));
    }
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles) / state.iterations());
    blob->destroy();
    delete blob;
}
BENCHMARK(BM_SimaTwoLayerSurface)->Unit(benchmark::kMillisecond);

// The field alone: the 41 slices of the 40-cell grid, five sources.
void BM_SimaFieldSamples(benchmark::State& state) {
    SimaBolb* blob = new SimaBolb(40, 6.532f, 42.66702651977539f);
    ParticlePosition sources[5];
    wobble(3.0f, sources);
    blob->buildSurface(sources, 5, 0.4f);
    for (auto _ : state) {
        for (int z = 0; z <= 40; ++z) blob->fieldSlice(static_cast<float>(z), blob->currentValues);
        benchmark::DoNotOptimize(blob->currentValues[0]);
    }
    blob->destroy();
    delete blob;
}
BENCHMARK(BM_SimaFieldSamples)->Unit(benchmark::kMicrosecond);

// The opening scene's start-up: 30 cluster shapes at four levels of detail (7, 13, 19 and
// 25 cells, radius 0.18 * cells), seven sources each, level 0.6.
void BM_OpeningFlyerMeshes(benchmark::State& state) {
    const int cells[4] = {7, 13, 19, 25};
    SimaBolb* blobs[4];
    for (int level = 0; level < 4; ++level) {
        const float r = 0.18f * static_cast<float>(cells[level]);
        blobs[level] = new SimaBolb(cells[level], r, r * r);
    }
    const float* R = randomTable();
    int64_t triangles = 0;
    for (auto _ : state) {
        for (int m = 0; m < 120; ++m) {
            const int shape = m / 4, level = m % 4;
            const float c = static_cast<float>(cells[level]);
            ParticlePosition raw[7], sources[7];
            float mean[3] = {};
            const int i = 310 + 5 * shape;
            for (int s = 0; s < 7; ++s) {
                raw[s] = ParticlePosition{unitSigned(R[i + 3 * s]) * 0.35f, unitSigned(R[i + 3 * s + 1]) * 0.35f,
                                          unitSigned(R[i + 3 * s + 2]) * 0.35f, 0.0f};
                mean[0] += raw[s].x;
                mean[1] += raw[s].y;
                mean[2] += raw[s].z;
            }
            for (float& v : mean) v *= 0.14285715f;
            for (int s = 0; s < 7; ++s)
                sources[s] = ParticlePosition{(raw[s].x - mean[0]) * c, (raw[s].y - mean[1]) * c,
                                              (raw[s].z - mean[2]) * c + c / 2, 0.0f};
            triangles += blobs[level]->buildSurface(sources, 7, 0.6f);
        }
    }
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles) / state.iterations());
    for (SimaBolb* blob : blobs) {
        blob->destroy();
        delete blob;
    }
}
BENCHMARK(BM_OpeningFlyerMeshes)->Unit(benchmark::kMillisecond);

// Nine particles circling in the plane at different radii and speeds.
void circlingParticles(void*, float time, ParticlePosition* out) {
    for (int p = 0; p < 9; ++p) {
        const float angle = time * (1.0f + 0.37f * static_cast<float>(p)) + 0.7f * static_cast<float>(p);
        const float radius = 4.0f + 2.2f * static_cast<float>(p);
        out[p] = ParticlePosition{radius * std::cos(angle), radius * std::sin(angle), 0.0f, 0.0f};
    }
}

// One slab of the particle blob: a 57 x 57 slice of nine particles sampled, its crossings
// found and the slab polygonized.
void BM_ParticleSlab(benchmark::State& state) {
    ParticleBolb* blob = new ParticleBolb(9, nullptr, circlingParticles);
    std::vector<BlobTriangle> out(static_cast<size_t>(blob->pointsX) * blob->pointsY);
    int64_t triangles = 0;
    for (auto _ : state) {
        const int bytes = ParticleBolb::fillNextSlab(blob, 0, out.data(), blob->timeStep);
        triangles += bytes / static_cast<int>(sizeof(BlobTriangle));
    }
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles) / state.iterations());
    blob->destroy();
    delete blob;
}
BENCHMARK(BM_ParticleSlab)->Unit(benchmark::kMicrosecond);

}  // namespace
