// Start-up cost of the textures: the fractal fill (row-wise lanes against the plain
// one-call-per-texel loop), the grain, decoding every start-up picture (through the
// build's decoder, and from memory with libpng against stb_image), and LoadTextures as a
// whole with a real GL context (skipped when no display is available).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/png_decoders.h"
#include "assets/procedural.h"
#include "platform/platform.h"
#include "shell/aligned.h"

namespace {

// The run directory sits next to the bench folder in the build tree.
bool enterRunDirectory() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return false;
    exe[length] = '\0';
    std::string path(exe);
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/')) + "/run";
    return chdir(path.c_str()) == 0 && access("data/csillagok.png", R_OK) == 0;
}

void BM_FractalTexels(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    std::vector<uint8_t> texels(size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE * 4);
    for (auto _ : state) {
        FillFractalTexels(texels.data());
        benchmark::DoNotOptimize(texels.data());
    }
}
BENCHMARK(BM_FractalTexels)->Unit(benchmark::kMillisecond);

void BM_FractalTexelsScalar(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    std::vector<uint8_t> texels(size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE * 4);
    for (auto _ : state) {
        FillFractalTexelsScalar(texels.data());
        benchmark::DoNotOptimize(texels.data());
    }
}
BENCHMARK(BM_FractalTexelsScalar)->Unit(benchmark::kMillisecond);

void BM_GrainTexels(benchmark::State& state) {
    if (!RandomTable) FillRandomTable();
    std::vector<uint8_t> texels(size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE);
    for (auto _ : state) {
        FillGrainTexels(texels.data());
        benchmark::DoNotOptimize(texels.data());
    }
}
BENCHMARK(BM_GrainTexels)->Unit(benchmark::kMillisecond);

// Every decode LoadTextures does: the six cube faces twice, stars, text, stripes, noise.
std::vector<std::string> startupPictureNames() {
    std::vector<std::string> names;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < KAVICS_FACE_COUNT; ++i) names.push_back("kavics" + std::to_string(i) + ".png");
    }
    names.push_back("csillagok.png");
    names.push_back("szoveg.png");
    for (int i = 0; i < CSIKOS_TEXTURE_COUNT; ++i) names.push_back("csikos" + std::to_string(i) + ".png");
    for (int i = 0; i < NOISE_TEXTURE_COUNT; ++i) {
        char name[16];
        NoiseFileName(i, name);
        names.push_back(name);
    }
    return names;
}

void BM_DecodeStartupPictures(benchmark::State& state) {
    if (!enterRunDirectory()) {
        state.SkipWithError("the build's data files are missing");
        return;
    }
    const std::vector<std::string> names = startupPictureNames();
    int64_t pixels = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            DecodedPicture picture = DecodePng(name.c_str());
            pixels += int64_t(picture.width) * picture.height;
            FreePicture(picture);
        }
    }
    state.counters["pixels"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeStartupPictures)->Unit(benchmark::kMillisecond);

// The same decodes from files already in memory, by one decoder: libpng (the Linux
// build's) or stb_image (the Windows build's).
template <DecodedPicture (*decode)(const uint8_t*, size_t)>
void BM_DecodeStartupPicturesFromMemory(benchmark::State& state) {
    if (!enterRunDirectory()) {
        state.SkipWithError("the build's data files are missing");
        return;
    }
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& name : startupPictureNames()) {
        std::FILE* file = std::fopen(("data/" + name).c_str(), "rb");
        std::vector<uint8_t> bytes;
        uint8_t block[65536];
        size_t got;
        while (file && (got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
        if (file) std::fclose(file);
        files.push_back(bytes);
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& bytes : files) {
            DecodedPicture picture = decode(bytes.data(), bytes.size());
            pixels += int64_t(picture.width) * picture.height;
            FreePicture(picture);
        }
    }
    state.counters["pixels"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK_TEMPLATE(BM_DecodeStartupPicturesFromMemory, DecodePngBytesWithLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DecodeStartupPicturesFromMemory, DecodePngBytesWithStb)->Unit(benchmark::kMillisecond);

void deleteStartupTextures() {
    glDeleteTextures(1, &GrainTexture);
    glDeleteTextures(1, &FractalTexture);
    glDeleteTextures(1, &KavicsCubeMap);
    glDeleteTextures(1, &KavicsAlphaCubeMap);
    glDeleteTextures(1, &CsillagokTexture);
    glDeleteTextures(1, &SzovegTexture);
    glDeleteTextures(CSIKOS_TEXTURE_COUNT, CsikosTextures);
    glDeleteTextures(NOISE_TEXTURE_COUNT, NoiseTextures);
}

// The whole step with uploads into a hidden window's context. Each run keeps its two
// generated texel blocks (as the demo does), so the iterations are capped well below
// the aligned-block table's size.
void BM_LoadTextures(benchmark::State& state) {
    if (!enterRunDirectory()) {
        state.SkipWithError("the build's data files are missing");
        return;
    }
    if (!RandomTable) FillRandomTable();
    static platform::Window* window = nullptr;
    if (!window) {
        const char* error = nullptr;
        if (!platform::init(true, &error)) {
            state.SkipWithError("no display for a GL context");
            return;
        }
        platform::WindowConfig config{"assets bench", 0, 0, 64, 64, false, false, true};
        window = platform::createWindow(config);
        if (!window || platform::createGlContext(window) != platform::GlStatus::Ok) {
            state.SkipWithError("no GL context");
            return;
        }
    }
    for (auto _ : state) {
        LoadTextures();
        glFinish();
        state.PauseTiming();
        deleteStartupTextures();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
