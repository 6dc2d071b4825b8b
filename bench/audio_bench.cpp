// The audio layer's costs: decoding Ogg Vorbis whole at stream creation (and by each
// decoder alone: stb_vorbis, the Windows and browser builds', here; libvorbisfile, the
// Linux build's, in audio_bench_libvorbis.cpp), mixing the music with the flicker sound,
// and reading the position (both threads do it).
#include <benchmark/benchmark.h>

#include "audio/mixer.h"
#include "audio_bench_files.h"

namespace {

void BM_DecodeOggWhole(benchmark::State& state) {
    audioSetOutput(AudioOutput::Offline);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    for (auto _ : state) {
        AudioHandle stream = BASS_StreamCreateFile(false, files().music.c_str(), 0, 0, BASS_SAMPLE_LOOP);
        benchmark::DoNotOptimize(stream);
    }
    BASS_Free();
    // Seconds of music decoded per second.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(MUSIC_SECONDS) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOggWhole)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_DecodeOggWith, audio::stbvorbis::Decoder, audio::stbvorbis::openOggDecoder,
                   audio::stbvorbis::readOggFrames, audio::stbvorbis::closeOggDecoder)
    ->Unit(benchmark::kMillisecond);

void BM_MixMusicAndFlicker(benchmark::State& state) {
    audioSetOutput(AudioOutput::Offline);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    AudioHandle music = BASS_StreamCreateFile(false, files().music.c_str(), 0, 0, BASS_SAMPLE_LOOP);
    AudioHandle sample = BASS_SampleLoad(false, files().flicker.c_str(), 0, 0, 1, BASS_SAMPLE_LOOP);
    AudioHandle flicker = BASS_SampleGetChannel(sample, true);
    BASS_ChannelPlay(music, false);
    BASS_ChannelPlay(flicker, false);
    BASS_ChannelSetAttributes(flicker, -1, 50, -101);
    std::vector<int16_t> mix(1024 * 2);
    for (auto _ : state) {
        audioRenderOffline(1024, mix.data());
        benchmark::DoNotOptimize(mix.data());
    }
    BASS_Free();
    state.counters["frames_per_s"] = benchmark::Counter(1024.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixMusicAndFlicker);

void BM_ChannelGetPosition(benchmark::State& state) {
    audioSetOutput(AudioOutput::Silent);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    AudioHandle music = BASS_StreamCreateFile(false, files().music.c_str(), 0, 0, BASS_SAMPLE_LOOP);
    BASS_ChannelPlay(music, false);
    for (auto _ : state) benchmark::DoNotOptimize(BASS_ChannelGetPosition(music));
    BASS_Free();
}
BENCHMARK(BM_ChannelGetPosition);

}  // namespace
