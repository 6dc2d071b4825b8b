// The soundtrack's build-time cost on one core: rendering the whole track and encoding it
// (together they must stay within 15 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "synth/audio_file.h"
#include "synth/soundtrack.h"

namespace {

// Building the song sits inside the timed loop, so its cost counts together with the rendering.
void BM_RenderWholeSoundtrack(benchmark::State& state) {
    for (auto _ : state) {
        synth::Song song = synth::buildSoundtrack();
        std::vector<int16_t> pcm = synth::renderSong(song, synth::songFrames(song));
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_RenderWholeSoundtrack)->Unit(benchmark::kSecond)->Iterations(1);

// Song and samples are prepared before the loop, so only the encoding and the writing of the file
// are timed.
void BM_EncodeWholeSoundtrack(benchmark::State& state) {
    synth::Song song = synth::buildSoundtrack();
    const int64_t frames = synth::songFrames(song);
    std::vector<int16_t> pcm = synth::renderSong(song, frames);
    const std::string path = "synth_bench_zene.ogg";
    for (auto _ : state) {
        std::string error;
        if (!synth::writeOggVorbis(path, pcm.data(), frames, synth::SAMPLE_RATE, 0.5f, &error))
            state.SkipWithError(error.c_str());
    }
    // Reached after a failed encode too, since SkipWithError ends the loop without leaving the
    // function; the result is ignored, so a missing file does no harm.
    std::remove(path.c_str());
}
BENCHMARK(BM_EncodeWholeSoundtrack)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
