// neon.wav: the buzz of a neon tube. Mains hum at 100 Hz (the tube flashes twice per
// 50 Hz cycle) with a rich stack of harmonics, a fizz of band-passed noise gated by the
// flashes, and a few crackles. Every component repeats within the loop: the loop holds
// whole mains periods and the noise is filtered circularly, so it loops without a click.
#include <cmath>
#include <cstring>

#include "datagen.h"

namespace datagen {

namespace {

constexpr double PI = 3.14159265358979323846;

// Runs a one-pole low-pass over `signal` as a ring: two passes, keeping the second, so
// the filter state at the loop's end equals the one at its start.
void circularLowPass(std::vector<double>& signal, double coefficient) {
    double state = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        for (double& s : signal) {
            state += coefficient * (s - state);
            if (pass == 1) s = state;
        }
    }
}

void appendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> makeNeonWav() {
    const int frames = NEON_FRAMES;
    std::vector<double> channel[2];
    for (int side = 0; side < 2; ++side) {
        std::vector<double>& out = channel[side];
        out.assign(size_t(frames), 0.0);
        // Hum: 100 Hz and its harmonics, odd ones stronger (a buzzy, slightly square tone).
        for (int h = 1; h <= 24; ++h) {
            double amplitude = (h % 2 ? 1.0 : 0.55) / std::pow(double(h), 1.15);
            double phase = hashUnit(h, side, 0, 7000) * 0.35 + 0.2 * h;
            for (int i = 0; i < frames; ++i) {
                out[size_t(i)] += amplitude * std::sin(2.0 * PI * 100.0 * h * i / NEON_SAMPLE_RATE + phase);
            }
        }
        // Fizz: white noise, low-passed twice into a hiss band, gated by the flash phase.
        std::vector<double> hiss(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) hiss[size_t(i)] = 2.0 * hashUnit(i, side, 1, 7100) - 1.0;
        std::vector<double> low = hiss;
        circularLowPass(low, 0.05);
        for (int i = 0; i < frames; ++i) hiss[size_t(i)] -= low[size_t(i)];  // high-passed
        circularLowPass(hiss, 0.25);
        for (int i = 0; i < frames; ++i) {
            double flash = 0.5 + 0.5 * std::cos(2.0 * PI * 100.0 * i / NEON_SAMPLE_RATE);
            out[size_t(i)] += 0.9 * hiss[size_t(i)] * (0.3 + flash * flash * flash);
        }
        // Crackles: short ringing ticks at fixed places, shared by both sides.
        for (int k = 0; k < 7; ++k) {
            int start = int(hashUnit(k, 0, 2, 7200) * frames);
            double strength = 0.4 + 0.5 * hashUnit(k, 0, 3, 7200);
            double pitch = 2000.0 + 2500.0 * hashUnit(k, 0, 5, 7200);
            for (int j = 0; j < 1200; ++j) {
                int i = (start + j) % frames;
                double attack = std::fmin(1.0, j / 12.0);
                double decay = std::exp(-j / 160.0);
                out[size_t(i)] += strength * attack * decay * std::sin(2.0 * PI * pitch * j / NEON_SAMPLE_RATE + side);
            }
        }
        // A slow swell of two mains cycles' beat (2 Hz), as the gas flickers.
        for (int i = 0; i < frames; ++i) {
            double swell = 0.85 + 0.15 * std::sin(2.0 * PI * 2.0 * i / NEON_SAMPLE_RATE + side * 0.7);
            out[size_t(i)] *= swell;
        }
    }
    double peak = 1e-9;
    for (int side = 0; side < 2; ++side) {
        for (double s : channel[side]) peak = std::fmax(peak, std::fabs(s));
    }
    const double gain = 0.7 * 32767.0 / peak;

    const uint32_t dataBytes = uint32_t(frames) * 4;
    std::vector<uint8_t> wav;
    wav.reserve(44 + dataBytes);
    const char* riff = "RIFF";
    wav.insert(wav.end(), riff, riff + 4);
    appendLe(wav, 36 + dataBytes, 4);
    const char* wave = "WAVEfmt ";
    wav.insert(wav.end(), wave, wave + 8);
    appendLe(wav, 16, 4);                      // fmt chunk size
    appendLe(wav, 1, 2);                       // PCM
    appendLe(wav, 2, 2);                       // stereo
    appendLe(wav, NEON_SAMPLE_RATE, 4);
    appendLe(wav, NEON_SAMPLE_RATE * 4, 4);    // bytes per second
    appendLe(wav, 4, 2);                       // bytes per frame
    appendLe(wav, 16, 2);                      // bits per sample
    const char* data = "data";
    wav.insert(wav.end(), data, data + 4);
    appendLe(wav, dataBytes, 4);
    for (int i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            long v = std::lround(channel[side][size_t(i)] * gain);
            v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
            appendLe(wav, uint32_t(int32_t(v)) & 0xffffu, 2);
        }
    }
    return wav;
}

}  // namespace datagen
