// The synthesizer library: score notation, note timing against the demo's beat clock, and
// deterministic rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synth/score.h"
#include "synth/soundtrack.h"
#include "synth/synth.h"

namespace synth {
namespace {

TEST(ScoreNotation, NoteNamesGiveMidiPitches) {
    const struct {
        const char* name;
        float pitch;
    } cases[] = {{"c4", 60}, {"a4", 69}, {"a#3", 58}, {"bb2", 46}, {"b3", 59},
                 {"e1", 28}, {"g#4", 68}, {"c-1", 0}};
    for (const auto& c : cases) EXPECT_EQ(pitchOf(c.name), c.pitch) << c.name;
}

TEST(ScoreNotation, ChordsAreVoicedUpwardFromTheLowNote) {
    const struct {
        const char* symbol;
        std::vector<float> tones;  // voiced from e3 (52)
    } cases[] = {{"Am", {52, 57, 60}},     {"F", {53, 57, 60}},       {"G", {55, 59, 62}},
                 {"Bb", {53, 58, 62}},     {"E", {52, 56, 59}},       {"Fmaj7", {52, 53, 57, 60}},
                 {"Dm7", {53, 57, 60, 62}}, {"Esus4", {52, 57, 59}},
                 // The ninth keeps its octave, above the other tones: d5 and b4, not d4
                 // and b3 inside the octave from e3.
                 {"Cadd9", {52, 55, 60, 74}}, {"Amadd9", {52, 57, 60, 71}}};
    for (const auto& c : cases) EXPECT_EQ(voicing(chordOf(c.symbol), 52.0f), c.tones) << c.symbol;
}

TEST(ScoreNotation, ProgressionRepeatsAfterItsLength) {
    Progression p = progression("Am:8 F:4 G:4");
    EXPECT_EQ(lengthOf(p), 16.0);
    const struct {
        double offset;
        int root;
    } cases[] = {{0, 9}, {7.99, 9}, {8, 5}, {12, 7}, {15.5, 7}, {16, 9}, {25, 5}};
    for (const auto& c : cases) EXPECT_EQ(chordAt(p, c.offset).root, c.root) << c.offset;
}

TEST(ScoreNotation, MelodyHoldsRestsAndIgnoresBarLines) {
    Track t;
    double end = melody(t, 10.0, "a4 . c5 - | e5 . . -", 0.5);
    EXPECT_EQ(end, 14.0);
    ASSERT_EQ(t.notes.size(), 3u);
    const struct {
        double beat, length;
        float pitch;
    } expected[] = {{10.0, 1.0, 69}, {11.0, 0.5, 72}, {12.0, 1.5, 76}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.notes[i].beat, expected[i].beat) << i;
        EXPECT_EQ(t.notes[i].length, expected[i].length) << i;
        EXPECT_EQ(t.notes[i].pitch, expected[i].pitch) << i;
    }
}

TEST(ScoreNotation, RhythmRepeatsItsPatternUntilTheEnd) {
    Track t;
    rhythm(t, 4.0, 8.0, "x-o- | --X-", 0.25, 40.0f);
    // Two passes of the eight steps: sounding steps 0, 2, 6 and 8, 10, 14.
    const double beats[] = {4.0, 4.5, 5.5, 6.0, 6.5, 7.5};
    const float velocities[] = {0.8f, 0.55f, 1.0f, 0.8f, 0.55f, 1.0f};
    ASSERT_EQ(t.notes.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(t.notes[i].beat, beats[i]) << i;
        EXPECT_EQ(t.notes[i].velocity, velocities[i]) << i;
    }
}

// Magnitude of the `hz` component of a signal (Goertzel), normalised to a sine's amplitude.
double magnitudeAt(const std::vector<float>& signal, double hz) {
    const double w = 2.0 * PI * hz / SAMPLE_RATE;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float x : signal) {
        double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(signal.size());
}

TEST(Oscillators, SawAndSquareAreBandLimited) {
    // At 3 kHz the harmonics above Nyquist fold back between the real ones: the 8th
    // (24 kHz) lands at 20.1 kHz, the 9th (27 kHz) at 17.1 kHz. Naive waves leave those
    // aliases 18-20 dB under the fundamental; the band-limited ones push them below -27.
    const struct {
        Wave wave;
        double alias;
    } cases[] = {{Wave::Saw, 20100.0}, {Wave::Square, 17100.0}, {Wave::Pulse25, 17100.0}};
    const float hz = 3000.0f;
    const float dt = hz / SAMPLE_RATE;
    for (const auto& c : cases) {
        std::vector<float> signal;
        float phase = 0.0f;
        for (int i = 0; i < SAMPLE_RATE; ++i) {
            signal.push_back(oscillator(c.wave, phase, dt));
            phase += dt;
            if (phase >= 1.0f) phase -= 1.0f;
        }
        double fundamental = magnitudeAt(signal, hz);
        double alias = magnitudeAt(signal, c.alias);
        EXPECT_GT(fundamental, 0.5) << int(c.wave);
        EXPECT_LT(20.0 * std::log10(alias / fundamental), -25.0) << int(c.wave);
    }
}

// A song with one dry track whose notes start at full level at once: a triangle begins
// at -1, so the first sample of each note is loud.
Song clickSong(const std::vector<double>& beats) {
    Song song;
    song.lengthBeats = 12.0;
    Track t;
    t.name = "click";
    t.patch.wave = Wave::Triangle;
    t.patch.amp = {0.0f, 0.002f, 0.0f, 0.0005f};
    t.gain = 0.5f;
    for (double b : beats) t.notes.push_back({b, 0.01, 69.0f, 1.0f});
    song.tracks.push_back(t);
    return song;
}

TEST(Renderer, NotesStartOnTheFrameTheBeatClockReadsAsTheirBeat) {
    const std::vector<double> beats = {1.0, 2.5, 4.0, 7.25, 10.0 + 1.0 / 3.0};
    Song song = clickSong(beats);
    std::vector<int16_t> pcm = renderSong(song, songFrames(song));
    for (double beat : beats) {
        int64_t frame = frameOfBeat(beat, song.bpm);
        // The demo reads the frame position f as beat f × 0.00005215419501133787.
        EXPECT_NEAR(double(frame) * 0.00005215419501133787, beat, 0.6 * 0.00005215419501133787);
        EXPECT_EQ(pcm[size_t(frame - 1) * 2], 0) << "sound before beat " << beat;
        EXPECT_LT(pcm[size_t(frame) * 2], -8000) << "no onset at beat " << beat;
    }
    // Silence well between the clicks: voices end after their release.
    EXPECT_EQ(pcm[size_t(frameOfBeat(3.5, song.bpm)) * 2], 0);
}

TEST(Renderer, TwoRendersOfTheSoundtrackAreIdentical) {
    Song first = buildSoundtrack();
    Song second = buildSoundtrack();
    // Through the drop: pads, riser, snare roll, the full beat and the stabs.
    int64_t frames = frameOfBeat(70.0, first.bpm);
    std::vector<int16_t> a = renderSong(first, frames);
    std::vector<int16_t> b = renderSong(second, frames);
    ASSERT_EQ(a.size(), size_t(frames) * 2);
    EXPECT_TRUE(a == b) << "renders differ";
    int peak = 0;
    for (int16_t s : a) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 8000) << "the excerpt should not be silent";
}

std::string readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (!file) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

TEST(Renderer, TwoRunsOfTheToolWriteIdenticalFiles) {
    // Separate processes start from different memory, so anything read before it is
    // written, or any address-dependent order, would show here.
    const std::string dir = ::testing::TempDir();
    const std::string a = dir + "synth_run_a", b = dir + "synth_run_b";
    for (const std::string& out : {a, b}) {
        std::string command = std::string("'") + SYNTH_RENDER + "' '" + out + ".ogg' --wav '" +
                              out + ".wav' --beats 20 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string wavA = readFile(a + ".wav"), wavB = readFile(b + ".wav");
    std::string oggA = readFile(a + ".ogg"), oggB = readFile(b + ".ogg");
    const size_t frames = size_t(frameOfBeat(20.0, 138.0));
    EXPECT_EQ(wavA.size(), 44 + frames * 4);
    EXPECT_TRUE(wavA == wavB) << "the rendered samples differ";
    EXPECT_FALSE(oggA.empty());
    EXPECT_TRUE(oggA == oggB) << "the encoded files differ";
    for (const std::string& out : {a, b}) {
        std::remove((out + ".ogg").c_str());
        std::remove((out + ".wav").c_str());
    }
}

}  // namespace
}  // namespace synth
