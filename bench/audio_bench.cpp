// The audio layer's costs: decoding Ogg Vorbis whole at stream creation (and by each
// decoder alone: libvorbisfile, the Linux build's, and stb_vorbis, the Windows build's),
// mixing the music with the flicker sound, and reading the position (both threads do it).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../tests/audio/audio_fixture.h"
#include "audio/mixer.h"
#include "audio/ogg_decoders.h"

namespace {

constexpr size_t MUSIC_SECONDS = 20;

// A 20-second stereo Ogg at 44.1 kHz and a short looping WAV, made once.
struct Files {
    std::string dir, music, flicker;
    Files() {
        dir = fixture::makeTempDir("bench");
        music = dir + "/music.ogg";
        flicker = dir + "/flicker.wav";
        fixture::writeOgg(music, fixture::sineSamples(44100 * MUSIC_SECONDS, 2, 44100, 440.0), 2, 44100);
        fixture::writeBytes(flicker, fixture::wavBytes(fixture::sineSamples(4410, 1, 22050, 900.0), 1, 22050));
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const Files& files() {
    static Files instance;
    return instance;
}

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

// The 20 seconds decoded from memory by one decoder, in blocks of 4096 frames.
template <typename Decoder, Decoder* (*open)(const uint8_t*, size_t, audio::SoundFormat*, const char**),
          long (*read)(Decoder*, int16_t*, long), void (*close)(Decoder*)>
void BM_DecodeOggWith(benchmark::State& state) {
    const std::vector<uint8_t> bytes = fixture::readBytes(files().music);
    std::vector<int16_t> block(4096 * 2);
    for (auto _ : state) {
        audio::SoundFormat format{};
        Decoder* decoder = open(bytes.data(), bytes.size(), &format, nullptr);
        if (!decoder) {
            state.SkipWithError("the decoder refused the music");
            return;
        }
        while (read(decoder, block.data(), 4096) > 0) benchmark::DoNotOptimize(block.data());
        close(decoder);
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(MUSIC_SECONDS) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_DecodeOggWith, audio::vorbisfile::Decoder, audio::vorbisfile::openOggDecoder,
                   audio::vorbisfile::readOggFrames, audio::vorbisfile::closeOggDecoder)
    ->Unit(benchmark::kMillisecond);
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
