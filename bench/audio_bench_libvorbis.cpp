// The audio benchmarks' parts that need libvorbis, built where it is (Linux): the sound
// files made by the tests' fixture writer, and the decoding by libvorbisfile alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../tests/audio/audio_fixture.h"
#include "audio_bench_files.h"

namespace {

// Made once per run. In a temporary folder that is removed at exit, or, when
// VORNIKEL_BENCH_AUDIO_DIR names a folder, there and kept (for the wasm run).
struct MadeFiles {
    BenchAudioFiles files;
    bool keep = false;
    MadeFiles() {
        files.dir = benchAudioDirFromEnvironment();
        keep = !files.dir.empty();
        if (keep) {
            std::error_code ec;
            std::filesystem::create_directories(files.dir, ec);
        } else {
            files.dir = fixture::makeTempDir("bench");
        }
        files.music = files.dir + "/music.ogg";
        files.flicker = files.dir + "/flicker.wav";
        const bool made =
            fixture::writeOgg(files.music, fixture::sineSamples(44100 * MUSIC_SECONDS, 2, 44100, 440.0), 2, 44100) &&
            fixture::writeBytes(files.flicker,
                                fixture::wavBytes(fixture::sineSamples(4410, 1, 22050, 900.0), 1, 22050));
        if (!made) {
            std::fprintf(stderr, "audio_bench: cannot write the sound files into %s\n", files.dir.c_str());
            std::exit(1);
        }
    }
    ~MadeFiles() {
        if (keep) return;
        std::error_code ec;
        std::filesystem::remove_all(files.dir, ec);
    }
};

}  // namespace

const BenchAudioFiles& files() {
    static MadeFiles instance;
    return instance.files;
}

BENCHMARK_TEMPLATE(BM_DecodeOggWith, audio::vorbisfile::Decoder, audio::vorbisfile::openOggDecoder,
                   audio::vorbisfile::readOggFrames, audio::vorbisfile::closeOggDecoder)
    ->Unit(benchmark::kMillisecond);
