// Checks of the rendered soundtrack file zene.ogg in the run directory: that it decodes
// (with libvorbisfile, with the demo's audio layer, and with sox when present), its format and length, its loudness
// section by section, its peak and DC, the hits of the picture-tile break, and a silent
// loop join.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/decode.h"

namespace {

const std::string ZENE = std::string(VORNIKEL_RUN_DIR) + "/zene.ogg";
constexpr double RATE = 44100.0;
constexpr double FRAMES_PER_BEAT = RATE * 60.0 / 138.0;
// The demo's own conversion of a frame position to beats (138 BPM at 44.1 kHz).
constexpr double BEATS_PER_FRAME = 0.00005215419501133787;

struct Decoded {
    bool opened = false;
    long rate = 0;
    int channels = 0;
    int64_t totalFrames = 0;
    std::vector<float> samples;  // interleaved stereo, -1 .. 1
};

const Decoded& decoded() {
    static Decoded result = [] {
        Decoded d;
        OggVorbis_File file;
        if (ov_fopen(ZENE.c_str(), &file) != 0) return d;
        d.opened = true;
        vorbis_info* info = ov_info(&file, -1);
        d.rate = info->rate;
        d.channels = info->channels;
        d.totalFrames = ov_pcm_total(&file, -1);
        d.samples.reserve(size_t(d.totalFrames) * size_t(d.channels));
        char buffer[16384];
        int section = 0;
        for (;;) {
            long bytes = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
            if (bytes <= 0) break;
            const int16_t* pcm = reinterpret_cast<const int16_t*>(buffer);
            for (long i = 0; i < bytes / 2; ++i) d.samples.push_back(float(pcm[i]) / 32768.0f);
        }
        ov_clear(&file);
        return d;
    }();
    return result;
}

int64_t frameOf(double beat) { return int64_t(std::llround(beat * FRAMES_PER_BEAT)); }

struct Level {
    double rmsDb, peakDb, dcLeft, dcRight;
};

// RMS and peak (dBFS, both channels together) and mean of each channel over [from, to).
Level levelBetween(double fromBeat, double toBeat) {
    const std::vector<float>& s = decoded().samples;
    int64_t a = frameOf(fromBeat);
    int64_t b = std::min<int64_t>(frameOf(toBeat), int64_t(s.size() / 2));
    double sum = 0.0, peak = 0.0, left = 0.0, right = 0.0;
    for (int64_t f = a; f < b; ++f) {
        double l = s[size_t(f) * 2], r = s[size_t(f) * 2 + 1];
        sum += l * l + r * r;
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        left += l;
        right += r;
    }
    double n = double(std::max<int64_t>(1, b - a));
    auto db = [](double v) { return v > 0.0 ? 20.0 * std::log10(v) : -200.0; };
    return {db(std::sqrt(sum / (2.0 * n))), db(peak), left / n, right / n};
}

class SoundtrackFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(decoded().opened) << ZENE << " is missing or not Ogg Vorbis; build the music target";
    }
};

TEST_F(SoundtrackFile, DecodesAs44100HzStereoOfAtLeast402Beats) {
    const Decoded& d = decoded();
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    EXPECT_GE(double(d.totalFrames) * BEATS_PER_FRAME, 402.0);
    EXPECT_GE(double(d.totalFrames) / RATE, 174.8);
    EXPECT_EQ(int64_t(d.samples.size()), d.totalFrames * 2) << "the stream decodes to its end";
}

TEST_F(SoundtrackFile, LoudnessFollowsTheSections) {
    const double intro = levelBetween(0, 48).rmsDb;
    struct Section {
        const char* name;
        double from, to;
    };
    const Section full[] = {{"drop", 64, 128},  {"saucer", 144, 176}, {"main", 176, 240},
                            {"variation", 272, 304}, {"second main", 304, 368}};
    for (const Section& s : full) {
        double rms = levelBetween(s.from, s.to).rmsDb;
        EXPECT_GT(rms, -22.0) << s.name << " is too quiet";
        EXPECT_GT(rms, intro + 6.0) << "the intro should be well below " << s.name;
    }
    EXPECT_GT(intro, -40.0) << "the intro is not silent";
    // The build-up grows towards the drop.
    EXPECT_LT(levelBetween(48, 56).rmsDb, levelBetween(56, 64).rmsDb);
    // The finale fades out: its end is quieter than its start, and from beat 396 on
    // (the demo ends after 400 and loops) there is next to nothing.
    EXPECT_LT(levelBetween(388, 396).rmsDb, levelBetween(368, 376).rmsDb - 10.0);
    EXPECT_LT(levelBetween(396, 402).rmsDb, -60.0);
}

TEST_F(SoundtrackFile, PeakAndDcStayWithinTheBar) {
    Level whole = levelBetween(0, 404);
    EXPECT_LE(whole.peakDb, -0.5) << "clipping risk";
    EXPECT_LT(std::fabs(whole.dcLeft), 0.001);
    EXPECT_LT(std::fabs(whole.dcRight), 0.001);
}

TEST_F(SoundtrackFile, BreakHasAHitOnEachTileBeat) {
    // The picture tiles appear at beats 128, 130, ..., 142: each needs an audible onset.
    for (double hit = 128; hit <= 142; hit += 2) {
        double before = levelBetween(hit - 0.4, hit - 0.05).rmsDb;
        double after = levelBetween(hit, hit + 0.25).rmsDb;
        EXPECT_GT(after, before + 6.0) << "no hit at beat " << hit;
    }
}

TEST_F(SoundtrackFile, LoopJoinIsSilentOnBothSides) {
    // The stream loops: its last and first 10 ms meet, so both must be near silence.
    const std::vector<float>& s = decoded().samples;
    const size_t edge = size_t(RATE / 100) * 2;
    ASSERT_GT(s.size(), 2 * edge);
    for (size_t i = 0; i < edge; ++i) {
        ASSERT_LT(std::fabs(s[i]), 0.002f) << "start, sample " << i;
        ASSERT_LT(std::fabs(s[s.size() - 1 - i]), 0.002f) << "end, sample " << i;
    }
}

TEST_F(SoundtrackFile, HasNoClicks) {
    // A click is a lone jump between neighbouring samples, far above the jumps around it
    // (within +-5 ms). Noise, drum onsets and bright tones raise their surroundings too
    // (the kick's onset reaches about 7); a discontinuity stands alone. After the encoder
    // has smoothed it, a step of 0.03 under the intro's pads still scores above 11.
    const std::vector<float>& s = decoded().samples;
    const size_t frames = s.size() / 2;
    constexpr size_t HALF = 220;
    double worst = 0.0;
    double worstBeat = 0.0;
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<double> jump(frames, 0.0);
        for (size_t f = 1; f < frames; ++f) {
            double d = double(s[f * 2 + size_t(channel)]) - double(s[(f - 1) * 2 + size_t(channel)]);
            jump[f] = d * d;
        }
        double window = 0.0;
        for (size_t f = 0; f < std::min(frames, 2 * HALF + 1); ++f) window += jump[f];
        for (size_t f = HALF + 1; f + HALF < frames; ++f) {
            window += jump[f + HALF] - jump[f - HALF - 1];
            double mean = window / double(2 * HALF + 1);
            if (jump[f] < 1e-7) continue;  // inaudible
            double ratio = std::sqrt(jump[f] / std::max(mean, 1e-12));
            if (ratio > worst) {
                worst = ratio;
                worstBeat = double(f) / FRAMES_PER_BEAT;
            }
        }
    }
    EXPECT_LT(worst, 9.5) << "a click near beat " << worstBeat;
}

TEST_F(SoundtrackFile, DemoAudioLayerDecodesTheSameSamples) {
    std::vector<int16_t> pcm;
    ASSERT_TRUE(audio::decodeOggFile(ZENE.c_str(), &pcm));
    const std::vector<float>& s = decoded().samples;
    ASSERT_EQ(pcm.size(), s.size());
    size_t differing = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (float(pcm[i]) / 32768.0f != s[i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

std::string run(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

TEST_F(SoundtrackFile, StandardToolReadsIt) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    EXPECT_EQ(std::atoi(run("sox --i -r '" + ZENE + "'").c_str()), 44100);
    EXPECT_EQ(std::atoi(run("sox --i -c '" + ZENE + "'").c_str()), 2);
    EXPECT_GE(std::atof(run("sox --i -D '" + ZENE + "'").c_str()), 174.8);
    // A full decode: sox fails on a corrupt stream.
    EXPECT_EQ(std::system(("sox -q '" + ZENE + "' -n stat 2>/dev/null").c_str()), 0);
}

}  // namespace
