// Start-up costs of the mesh engine: generating the hull's primitives and recomputing the
// normals of a bent cylinder.
#include <benchmark/benchmark.h>

#include "mesh/mesh.h"

namespace {

// Times building a sphere mesh, recomputing the normals of one, and merging two of them, all with
// the same sphere parameters. Only the first benchmark has the constructor inside its timed loop;
// the other two build their input meshes beforehand.
void BM_GenerateLensSphere(benchmark::State& state) {
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, -40}, 47.0f, 55, 41};
    for (auto _ : state) {
        Mesh m(&p, Sphere);
        benchmark::DoNotOptimize(m.vertices);
    }
}
BENCHMARK(BM_GenerateLensSphere)->Unit(benchmark::kMicrosecond);

void BM_SphereNormals(benchmark::State& state) {
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, -40}, 47.0f, 55, 41};
    Mesh m(&p, Sphere);
    for (auto _ : state) {
        m.computeFaceNormals();
        m.computeVertexNormals();
        benchmark::DoNotOptimize(m.vertices);
    }
}
BENCHMARK(BM_SphereNormals)->Unit(benchmark::kMicrosecond);

void BM_MergeSpheres(benchmark::State& state) {
    PrimitiveParams p{};
    p.sphere = SphereParams{{0, 0, -40}, 47.0f, 55, 41};
    Mesh a(&p, Sphere), b(&p, Sphere);
    for (auto _ : state) {
        // Each merge returns a new mesh that the caller deletes, so the measured time includes
        // freeing it.
        Mesh* m = mergeMeshes(a, b);
        benchmark::DoNotOptimize(m->vertices);
        delete m;
    }
}
BENCHMARK(BM_MergeSpheres)->Unit(benchmark::kMicrosecond);

}  // namespace
