// The audio benchmarks' sound files where libvorbisenc is not at hand (the wasm build):
// read from the folder that VORNIKEL_BENCH_AUDIO_DIR names, where a native run of the
// audio benchmarks left them (scripts/bench_compare.sh does both), so that both sides
// decode the same bytes.
#include <cstdio>
#include <cstdlib>

#include "audio_bench_files.h"

namespace {

BenchAudioFiles findFiles() {
    BenchAudioFiles found;
    found.dir = benchAudioDirFromEnvironment();
    if (found.dir.empty()) {
        std::fprintf(stderr,
                     "audio_bench: set VORNIKEL_BENCH_AUDIO_DIR to the folder where the native audio_bench "
                     "wrote music.ogg and flicker.wav\n");
        std::exit(1);
    }
    found.music = found.dir + "/music.ogg";
    found.flicker = found.dir + "/flicker.wav";
    for (const std::string* path : {&found.music, &found.flicker}) {
        if (readBenchFile(*path).empty()) {
            std::fprintf(stderr, "audio_bench: cannot read %s (run the native audio_bench with "
                                 "VORNIKEL_BENCH_AUDIO_DIR set first)\n", path->c_str());
            std::exit(1);
        }
    }
    return found;
}

}  // namespace

const BenchAudioFiles& files() {
    static const BenchAudioFiles instance = findFiles();
    return instance;
}
