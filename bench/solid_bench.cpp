// Start-up cost of the solid modelling: the whole UFO hull build (lens spheres, the ring of
// fins, the carving, the copies and merges, the normals), the carving alone with the
// pruned and with the exhaustive crossing search, and the triangulator on a ring.
#include <benchmark/benchmark.h>

#include <memory>

#include "scenes/ufo_hull.h"
#include "solid/solid.h"
#include "solid/solid_internal.h"

namespace {

void BM_UfoHullBuild(benchmark::State& state) {
    for (auto _ : state) {
        UfoHullMeshes meshes = buildUfoHullMeshes();
        benchmark::DoNotOptimize(meshes.hull);
        releaseUfoHullMeshes(meshes);
    }
}
BENCHMARK(BM_UfoHullBuild)->Unit(benchmark::kMillisecond);

void carve(benchmark::State& state, bool exhaustive) {
    std::unique_ptr<Mesh> plain(makeCarvingCylinder());
    std::unique_ptr<Mesh> ring(makeFinRing());
    for (auto _ : state) {
        Mesh* carved = subtract::subtractMeshes(*plain, *ring, nullptr, exhaustive);
        benchmark::DoNotOptimize(carved->faces);
        delete carved;
    }
}
void BM_CarveWithFaceGrid(benchmark::State& state) { carve(state, false); }
void BM_CarveExhaustive(benchmark::State& state) { carve(state, true); }
BENCHMARK(BM_CarveWithFaceGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveExhaustive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TriangulateRingWithHole(benchmark::State& state) {
    CutPolygon polygon;
    const Vec3 points[8] = {{0, 0, 0}, {4, 0.1f, 0}, {4, 4, 0}, {0, 4, 0},
                            {1, 1, 0}, {1, 3, 0},    {3, 3, 0}, {3, 1, 0}};
    for (int k = 0; k < 8; ++k) {
        polygon.elements[k] = static_cast<uint32_t>(k) | (k == 3 || k == 7 ? CONTOUR_END : 0u);
        polygon.positions[k] = points[k];
        polygon.refs[k] = k;
    }
    NewTriangle triangles[32];
    FaceNormal normals[32];
    CutEdge edges[64];
    int32_t sides[8];
    for (auto _ : state) {
        TriangulationTarget target{triangles, normals, 0, 32, edges, 0, 64, sides, false};
        benchmark::DoNotOptimize(triangulatePolygon(8, polygon, Vec3{0, 0, 1}, 0, 0, target));
    }
}
BENCHMARK(BM_TriangulateRingWithHole);

}  // namespace
