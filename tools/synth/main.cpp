// Renders the soundtrack and writes it as Ogg Vorbis (and, on request, as WAV).
//   synth_render OUT.ogg [--wav OUT.wav] [--beats N] [--solo TRACK]
// --beats renders only the first N beats (for listening to a section quickly); --solo
// silences every track but one (for mixing).
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "synth/audio_file.h"
#include "synth/soundtrack.h"

namespace {

constexpr float VORBIS_QUALITY = 0.5f;

// The steady clock never runs backwards, so a change of the system time during a run cannot
// distort the figures.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Exit status 2 marks a bad command line; a failed render or write ends with 1.
int usage() {
    std::fprintf(stderr, "usage: synth_render OUT.ogg [--wav OUT.wav] [--beats N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string oggPath, wavPath;
    double beats = 0.0;
    std::string solo;
    for (int i = 1; i < argc; ++i) {
        // An option matches only when a value follows it. A trailing `--wav` therefore falls
        // through the chain, starts with '-', and ends in usage(), as does a second bare path once
        // oggPath is set.
        if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) wavPath = argv[++i];
        else if (std::strcmp(argv[i], "--beats") == 0 && i + 1 < argc) beats = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--solo") == 0 && i + 1 < argc) solo = argv[++i];
        else if (argv[i][0] != '-' && oggPath.empty()) oggPath = argv[i];
        else return usage();
    }
    // A WAV path alone is enough; the Ogg step is then skipped.
    if (oggPath.empty() && wavPath.empty()) return usage();

    try {
        auto start = std::chrono::steady_clock::now();
        // Processor time counts the whole process, so it can exceed the wall time when threads
        // work in parallel.
        std::clock_t cpuStart = std::clock();
        synth::Song song = synth::buildSoundtrack();
        if (!solo.empty())
            for (synth::Track& track : song.tracks)
                if (track.name != solo) track.gain = 0.0f;
        int64_t frames = synth::songFrames(song);
        // The minimum keeps a `--beats` value past the end from lengthening the song. Zero, which
        // atof also returns for text that is not a number, means the full length.
        if (beats > 0.0) frames = std::min(frames, synth::frameOfBeat(beats, song.bpm));
        std::vector<int16_t> pcm = synth::renderSong(song, frames);
        double renderSeconds = secondsSince(start);
        double renderCpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

        std::string error;
        auto encodeStart = std::chrono::steady_clock::now();
        std::clock_t encodeCpuStart = std::clock();
        if (!oggPath.empty() &&
            !synth::writeOggVorbis(oggPath, pcm.data(), frames, synth::SAMPLE_RATE,
                                   VORBIS_QUALITY, &error)) {
            std::fprintf(stderr, "synth_render: %s\n", error.c_str());
            return 1;
        }
        // Read before the WAV is written, so the encoding figures cover the Ogg file only.
        double encodeSeconds = secondsSince(encodeStart);
        double encodeCpu = double(std::clock() - encodeCpuStart) / CLOCKS_PER_SEC;
        if (!wavPath.empty() &&
            !synth::writeWav(wavPath, pcm.data(), frames, synth::SAMPLE_RATE, &error)) {
            std::fprintf(stderr, "synth_render: %s\n", error.c_str());
            return 1;
        }
        std::printf("synth_render: %.1f s of music; rendered in %.2f s (%.2f s CPU), "
                    "encoded in %.2f s (%.2f s CPU)\n",
                    double(frames) / synth::SAMPLE_RATE, renderSeconds, renderCpu,
                    encodeSeconds, encodeCpu);
    } catch (const std::exception& e) {
        // The score parsers report unreadable notes and chords by throwing std::invalid_argument,
        // which arrives here from buildSoundtrack().
        std::fprintf(stderr, "synth_render: bad score: %s\n", e.what());
        return 1;
    }
    return 0;
}
