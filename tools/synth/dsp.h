// The synthesizer's building blocks: band-limited oscillators, noise, envelopes, a resonant
// state-variable filter, and the two send effects (a ping-pong delay and a reverb). All
// run on single-precision samples at SAMPLE_RATE; every block is plain state advanced
// sample by sample, so the same input always gives the same output bits.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int SAMPLE_RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// Frequency in Hz of a MIDI pitch (69 = A4 = 440 Hz); fractional pitches glide smoothly.
inline float pitchToHz(float pitch) { return 440.0f * std::exp2((pitch - 69.0f) / 12.0f); }

// ---------------------------------------------------------------------------------------
// Oscillators. Phase runs over [0, 1); `dt` is the phase increment per sample (Hz / rate).

// Smooths the jump of a discontinuity that sits at phase 0 (two-sample polynomial BLEP).
inline float polyBlep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

enum class Wave : uint8_t { Sine, Triangle, Saw, Square, Pulse25 };

// One sample of `wave` at phase t in [0, 1), band-limited for the saw and the squares.
inline float oscillator(Wave wave, float t, float dt) {
    switch (wave) {
        case Wave::Sine:
            return std::sin(float(2.0 * PI) * t);
        case Wave::Triangle:
            return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
        case Wave::Saw:
            return 2.0f * t - 1.0f - polyBlep(t, dt);
        case Wave::Square: {
            float t2 = t + 0.5f;
            if (t2 >= 1.0f) t2 -= 1.0f;
            return (t < 0.5f ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(t2, dt);
        }
        case Wave::Pulse25: {
            float t2 = t + 0.75f;
            if (t2 >= 1.0f) t2 -= 1.0f;
            return (t < 0.25f ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(t2, dt) + 0.5f;
        }
    }
    return 0.0f;
}

// White noise in [-1, 1) from a 32-bit xorshift generator; the seed fixes the sequence.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed = 1) : state(seed * 2654435761u + 0x9e3779b9u) {
        if (state == 0) state = 1;
    }
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(int32_t(state)) * (1.0f / 2147483648.0f);
    }
};

// ---------------------------------------------------------------------------------------
// Envelopes. Times in seconds; levels 0..1.

struct Adsr {
    float attack = 0.005f;   // linear rise to 1
    float decay = 0.1f;      // time constant of the fall towards sustain
    float sustain = 1.0f;
    float release = 0.05f;   // time constant of the fall to silence after the gate closes
};

// Runs an Adsr: linear attack, exponential decay and release. Finished once the release
// has fallen below -80 dB.
struct Envelope {
    enum Stage : uint8_t { Attack, Decay, Release, Done };
    Stage stage = Attack;
    float level = 0.0f;
    float attackStep = 1.0f, decayCoef = 0.0f, releaseCoef = 0.0f, sustain = 1.0f;

    void start(const Adsr& a) {
        stage = Attack;
        level = 0.0f;
        attackStep = 1.0f / std::fmax(1.0f, a.attack * SAMPLE_RATE);
        decayCoef = 1.0f - std::exp(-1.0f / std::fmax(1.0f, a.decay * SAMPLE_RATE));
        releaseCoef = 1.0f - std::exp(-1.0f / std::fmax(1.0f, a.release * SAMPLE_RATE));
        sustain = a.sustain;
    }
    void gateOff() {
        if (stage != Done) stage = Release;
    }
    float next() {
        switch (stage) {
            case Attack:
                level += attackStep;
                if (level >= 1.0f) {
                    level = 1.0f;
                    stage = Decay;
                }
                break;
            case Decay:
                level += (sustain - level) * decayCoef;
                if (sustain <= 0.0f && level < 1e-4f) {  // a percussive note has died away
                    level = 0.0f;
                    stage = Done;
                }
                break;
            case Release:
                level -= level * releaseCoef;
                if (level < 1e-4f) {
                    level = 0.0f;
                    stage = Done;
                }
                break;
            case Done:
                break;
        }
        return level;
    }
    bool done() const { return stage == Done; }
};

// ---------------------------------------------------------------------------------------
// Resonant state-variable filter (trapezoidal integration): stable while its cutoff moves.

enum class FilterMode : uint8_t { Off, LowPass, BandPass, HighPass };

struct Svf {
    float a1 = 0, a2 = 0, a3 = 0, k = 2;
    float ic1 = 0, ic2 = 0;
    // cutoff in Hz (clamped to the audible band), resonance 0 (none) .. 1 (self-oscillation).
    void set(float cutoff, float resonance) {
        float fc = std::fmin(std::fmax(cutoff, 20.0f), 0.45f * SAMPLE_RATE);
        float g = std::tan(float(PI) * fc / SAMPLE_RATE);
        k = 2.0f - 1.96f * std::fmin(std::fmax(resonance, 0.0f), 1.0f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    float process(float v0, FilterMode mode) {
        float v3 = v0 - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        switch (mode) {
            case FilterMode::LowPass: return v2;
            case FilterMode::BandPass: return v1 * k;  // unity gain at the centre
            case FilterMode::HighPass: return v0 - k * v1 - v2;
            case FilterMode::Off: break;
        }
        return v0;
    }
};

// ---------------------------------------------------------------------------------------
// Send effects, stereo in and out.

// Ping-pong delay: the input echoes left, then right, then left, ...; each pass goes
// through a one-pole low-pass (`brightness` 1 = open, smaller = darker) so the repeats
// soften.
class PingPongDelay {
public:
    PingPongDelay(int delayFrames, float feedback, float brightness);
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

private:
    std::vector<float> left_, right_;
    int pos_ = 0;
    float feedback_, brightness_, lowL_ = 0, lowR_ = 0;
};

// A Schroeder-Moorer reverb (eight damped combs and four all-passes per side, the right
// side's lines slightly longer for width). `roomSize` 0..1 sets the decay, `damping` 0..1
// how fast the highs die.
class Reverb {
public:
    Reverb(float roomSize, float damping);
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

private:
    struct Comb {
        std::vector<float> line;
        int pos = 0;
        float store = 0;
    };
    struct AllPass {
        std::vector<float> line;
        int pos = 0;
    };
    Comb combs_[2][8];
    AllPass allPasses_[2][4];
    float feedback_, damping_;
};

}  // namespace synth
