// What the audio benchmarks share: the two sound files they play, and the decoding of the
// music by one Ogg decoder alone, a template that each build instantiates for the decoders
// it has. Where the files come from depends on the build: audio_bench_libvorbis.cpp makes
// them with libvorbisenc, audio_bench_given_files.cpp reads those from a folder.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/ogg_decoders.h"

// The music's length in seconds: a 20-second stereo Ogg Vorbis at 44.1 kHz.
constexpr size_t MUSIC_SECONDS = 20;

// The music (music.ogg) and a short looping WAV (flicker.wav), in one folder.
struct BenchAudioFiles {
    std::string dir, music, flicker;
};
// The files, made or found on first use. A build that cannot have them stops the
// program with a message naming what is missing.
const BenchAudioFiles& files();

// The folder that VORNIKEL_BENCH_AUDIO_DIR names, or "" when it is not set: there a native
// run leaves its files for the wasm run to decode the same bytes.
inline std::string benchAudioDirFromEnvironment() {
    const char* dir = std::getenv("VORNIKEL_BENCH_AUDIO_DIR");
    return dir ? std::string(dir) : std::string();
}

inline std::vector<uint8_t> readBenchFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// The 20 seconds decoded from memory by one decoder, in blocks of 4096 frames.
template <typename Decoder, Decoder* (*open)(const uint8_t*, size_t, audio::SoundFormat*, const char**),
          long (*read)(Decoder*, int16_t*, long), void (*close)(Decoder*)>
void BM_DecodeOggWith(benchmark::State& state) {
    const std::vector<uint8_t> bytes = readBenchFile(files().music);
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
