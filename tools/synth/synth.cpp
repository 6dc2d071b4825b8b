// The renderer. Sections: the voice (one sounding note), the per-track player, and the
// mixer with its sends, pump, master automation, DC blocker and limiter.
#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SYNTH_HAS_MXCSR 1
#endif

namespace synth {

double framesPerBeat(double bpm) { return SAMPLE_RATE * 60.0 / bpm; }

int64_t frameOfBeat(double beat, double bpm) {
    return int64_t(std::llround(beat * framesPerBeat(bpm)));
}

int64_t songFrames(const Song& song) {
    return int64_t(std::ceil(song.lengthBeats * framesPerBeat(song.bpm)));
}

namespace {

constexpr int BLOCK = 64;    // frames per mixing block (automation is ramped across it)
constexpr int CONTROL = 16;  // frames between pitch and filter updates inside a voice

// ---------------------------------------------------------------------------------------
// Voice

class Voice {
public:
    // `previousPitch` is the pitch of the track's last note (for the glide), or the note's
    // own pitch when there was none.
    Voice(const Patch& patch, const Note& note, int64_t startFrame, int64_t gateFrames,
          uint32_t seed, float previousPitch)
        : patch_(&patch), start_(startFrame), gate_(gateFrames), pitch_(note.pitch),
          velocity_(note.velocity), noise_(seed) {
        amp_.start(patch.amp);
        filterEnv_.start(patch.filterEnv);
        int n = std::clamp(patch.unison, 1, MAX_UNISON);
        unison_ = n;
        stereo_ = patch.stereoUnison && n > 1;  // one copy cannot be split across sides
        unisonGain_ = 1.0f / std::sqrt(float(n));  // detuned copies add up in power
        for (int i = 0; i < n; ++i) {
            // Spread the copies evenly over the detune range; start them at different
            // phases (fixed by the seed) so the unison does not begin as one loud spike.
            offsets_[i] = n == 1 ? 0.0f : patch.detune * 0.01f * (float(i) / float(n - 1) - 0.5f);
            phases_[i] = n == 1 ? 0.0f : float((seed * 7919u + uint32_t(i) * 104729u) % 1000u) * 0.001f;
        }
        sweepLevel_ = patch.sweep;
        sweepCoef_ = std::exp(-1.0f / std::fmax(1.0f, patch.sweepTime * SAMPLE_RATE));
        if (patch.glide > 0.0f) {
            glideLevel_ = previousPitch - note.pitch;
            glideCoef_ = std::exp(-1.0f / (patch.glide * SAMPLE_RATE));
        }
        noiseLevel_ = 1.0f;
        noiseCoef_ = patch.noiseDecay > 0.0f
                         ? std::exp(-1.0f / (patch.noiseDecay * SAMPLE_RATE))
                         : 1.0f;
        float pan = std::clamp(note.pan, -1.0f, 1.0f);
        panL_ = std::fmin(1.0f, 1.0f - pan);
        panR_ = std::fmin(1.0f, 1.0f + pan);
        noiseFilter_.set(patch.noiseCutoff, patch.noiseResonance);
    }

    int64_t start() const { return start_; }

    // Adds frames [from, from + count) of the block to left/right; `firstFrame` is the song
    // frame of block index 0. Returns false once the voice has fallen silent.
    bool render(float* left, float* right, int from, int count, int64_t firstFrame,
                float cutoffScale) {
        const Patch& p = *patch_;
        for (int i = from; i < from + count; ++i) {
            int64_t age = firstFrame + i - start_;
            if (age == gate_) {
                amp_.gateOff();
                filterEnv_.gateOff();
            }
            if (countdown_ == 0) {
                updateControls(float(age) / SAMPLE_RATE, cutoffScale);
                countdown_ = CONTROL;
            }
            --countdown_;
            sweepLevel_ *= sweepCoef_;
            glideLevel_ *= glideCoef_;
            filterEnv_.next();  // read by updateControls

            float sumL = 0.0f, sumR = 0.0f;
            if (p.oscLevel > 0.0f) {
                for (int u = 0; u < unison_; ++u) {
                    float s = oscillator(p.wave, phases_[u], dts_[u]);
                    phases_[u] += dts_[u];
                    if (phases_[u] >= 1.0f) phases_[u] -= 1.0f;
                    if (stereo_ && (u & 1)) sumR += s;
                    else sumL += s;
                }
                if (p.level2 > 0.0f) {
                    float s = p.level2 * oscillator(p.wave2, phase2_, dt2_);
                    phase2_ += dt2_;
                    if (phase2_ >= 1.0f) phase2_ -= 1.0f;
                    sumL += s;
                    if (stereo_) sumR += s;
                }
                float scale = p.oscLevel * unisonGain_;
                sumL *= scale;
                sumR *= scale;
                if (p.filter != FilterMode::Off) {
                    sumL = filterL_.process(sumL, p.filter);
                    if (stereo_) sumR = filterR_.process(sumR, p.filter);
                }
                if (!stereo_) sumR = sumL;
            }
            if (p.noise > 0.0f) {
                float n = noise_.next() * p.noise * noiseLevel_;
                noiseLevel_ *= noiseCoef_;
                if (p.clap) n *= clapShape(age);
                if (p.noiseFilter != FilterMode::Off) n = noiseFilter_.process(n, p.noiseFilter);
                sumL += n;
                sumR += n;
            }
            if (p.drive > 0.0f) {
                float d = p.drive;
                sumL = sumL * (1.0f + d) / (1.0f + d * std::fabs(sumL));
                sumR = sumR * (1.0f + d) / (1.0f + d * std::fabs(sumR));
            }
            float a = amp_.next() * velocity_;
            left[i] += sumL * a * panL_;
            right[i] += sumR * a * panR_;
            if (amp_.done()) return false;
        }
        return true;
    }

private:
    void updateControls(float seconds, float cutoffScale) {
        const Patch& p = *patch_;
        float pitch = pitch_ + sweepLevel_ + glideLevel_;
        if (p.vibratoDepth > 0.0f && seconds > p.vibratoDelay) {
            float fade = std::fmin(1.0f, (seconds - p.vibratoDelay) * 2.0f);
            pitch += fade * p.vibratoDepth *
                     std::sin(float(2.0 * PI) * p.vibratoRate * (seconds - p.vibratoDelay));
        }
        for (int u = 0; u < unison_; ++u)
            dts_[u] = std::fmin(0.45f, pitchToHz(pitch + offsets_[u]) / SAMPLE_RATE);
        if (p.level2 > 0.0f) dt2_ = std::fmin(0.45f, pitchToHz(pitch + p.interval2) / SAMPLE_RATE);
        if (p.filter != FilterMode::Off) {
            float octaves = p.filterEnvAmount * filterEnv_.level +
                            p.keyTrack * (pitch_ - 60.0f) / 12.0f +
                            p.velocityToCutoff * (velocity_ - 1.0f);
            float cutoff = p.cutoff * cutoffScale * std::exp2(octaves);
            filterL_.set(cutoff, p.resonance);
            if (stereo_) filterR_.set(cutoff, p.resonance);
        }
        if (p.noiseFilter != FilterMode::Off && cutoffScale != lastNoiseScale_) {
            noiseFilter_.set(p.noiseCutoff * cutoffScale, p.noiseResonance);
            lastNoiseScale_ = cutoffScale;
        }
    }

    // Three short bursts 10 ms apart, then the tail: the smear of many hands.
    static float clapShape(int64_t age) {
        constexpr int64_t BURST = SAMPLE_RATE / 100;
        if (age >= 3 * BURST) return 1.0f;
        float t = float(age % BURST) / float(BURST);
        return 1.6f * (1.0f - t) * (1.0f - t);
    }

    const Patch* patch_;
    int64_t start_, gate_;
    float pitch_, velocity_;
    Envelope amp_, filterEnv_;
    Svf filterL_, filterR_, noiseFilter_;
    Noise noise_;
    int unison_ = 1;
    bool stereo_ = false;
    float offsets_[MAX_UNISON] = {};
    float phases_[MAX_UNISON] = {};
    float dts_[MAX_UNISON] = {};
    float phase2_ = 0.0f, dt2_ = 0.0f;
    float unisonGain_ = 1.0f;
    float sweepLevel_ = 0.0f, sweepCoef_ = 1.0f;
    float glideLevel_ = 0.0f, glideCoef_ = 1.0f;
    float noiseLevel_ = 1.0f, noiseCoef_ = 1.0f;
    float panL_ = 1.0f, panR_ = 1.0f;
    float lastNoiseScale_ = 1.0f;
    int countdown_ = 0;
};

// ---------------------------------------------------------------------------------------
// Track player: starts the track's notes on their frames and sums its voices.

struct Player {
    const Track* track;
    std::vector<Note> notes;  // sorted by start
    size_t next = 0;
    std::vector<Voice> voices;
    float lastLevel = 1.0f;
    float lastPitch = -1.0f;  // pitch of the latest started note; -1 before the first
};

float automation(const std::function<float(double)>& f, double beat) {
    return f ? f(beat) : 1.0f;
}

// The pump: jumps to 1 within 4 ms of each kick, then falls back with a 110 ms time
// constant. Tracks subtract duck × pump from their gain.
struct Pump {
    std::vector<int64_t> hits;  // sorted frames
    size_t next = 0;
    float level = 0.0f;
    int attack = 0;
    static constexpr int ATTACK = SAMPLE_RATE * 4 / 1000;
    const float decay = std::exp(-1.0f / (0.11f * SAMPLE_RATE));

    void fill(float* out, int64_t firstFrame, int count) {
        for (int i = 0; i < count; ++i) {
            while (next < hits.size() && hits[next] <= firstFrame + i) {
                attack = ATTACK;
                ++next;
            }
            if (attack > 0) {
                level += (1.0f - level) / float(attack);
                --attack;
            } else {
                level *= decay;
            }
            out[i] = level;
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Mixer

std::vector<int16_t> renderSong(const Song& song, int64_t frameCount) {
#ifdef SYNTH_HAS_MXCSR
    // Flush denormals to zero: decaying filters and reverb tails would otherwise crawl.
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);
#endif
    const double fpb = framesPerBeat(song.bpm);
    std::vector<int16_t> out(size_t(std::max<int64_t>(0, frameCount)) * 2, 0);

    std::vector<Player> players(song.tracks.size());
    Pump pump;
    for (size_t t = 0; t < song.tracks.size(); ++t) {
        const Track& track = song.tracks[t];
        Player& player = players[t];
        player.track = &track;
        player.notes = track.notes;
        std::stable_sort(player.notes.begin(), player.notes.end(),
                         [](const Note& a, const Note& b) { return a.beat < b.beat; });
        player.voices.reserve(64);
        player.lastLevel = automation(track.level, 0.0);
        if (track.pumpSource)
            for (const Note& n : player.notes) pump.hits.push_back(frameOfBeat(n.beat, song.bpm));
    }
    std::sort(pump.hits.begin(), pump.hits.end());

    // The repeats lose their top end on each pass so they sit behind the dry line.
    PingPongDelay delay(int(std::lround(song.delayBeats * fpb)), song.delayFeedback, 0.35f);
    Reverb reverb(song.reverbRoom, song.reverbDamping);

    float trackL[BLOCK], trackR[BLOCK], mixL[BLOCK], mixR[BLOCK];
    float delayInL[BLOCK], delayInR[BLOCK], reverbInL[BLOCK], reverbInR[BLOCK];
    float fxL[BLOCK], fxR[BLOCK], pumpLevels[BLOCK];
    float dcInL = 0, dcInR = 0, dcOutL = 0, dcOutR = 0;
    const float dcPole = 1.0f - float(2.0 * PI * 8.0 / SAMPLE_RATE);  // 8 Hz high-pass
    float limiterGain = 1.0f;
    const float limiterRelease = 1.0f - std::exp(-1.0f / (0.08f * SAMPLE_RATE));
    float lastMaster = automation(song.masterLevel, 0.0);
    uint32_t voiceSeed = 1;

    for (int64_t first = 0; first < frameCount; first += BLOCK) {
        const int count = int(std::min<int64_t>(BLOCK, frameCount - first));
        const double endBeat = double(first + count) / fpb;
        std::fill(mixL, mixL + count, 0.0f);
        std::fill(mixR, mixR + count, 0.0f);
        std::fill(delayInL, delayInL + count, 0.0f);
        std::fill(delayInR, delayInR + count, 0.0f);
        std::fill(reverbInL, reverbInL + count, 0.0f);
        std::fill(reverbInR, reverbInR + count, 0.0f);
        pump.fill(pumpLevels, first, count);

        for (Player& player : players) {
            const Track& track = *player.track;
            // Start the notes whose first frame falls in this block.
            while (player.next < player.notes.size()) {
                const Note& note = player.notes[player.next];
                int64_t start = frameOfBeat(note.beat, song.bpm);
                if (start >= first + count) break;
                int64_t gate = std::max<int64_t>(1, frameOfBeat(note.beat + note.length, song.bpm) - start);
                float previous = player.lastPitch < 0.0f ? note.pitch : player.lastPitch;
                player.voices.emplace_back(track.patch, note, start, gate, voiceSeed, previous);
                player.lastPitch = note.pitch;
                ++voiceSeed;
                ++player.next;
            }
            float level = automation(track.level, endBeat);
            if (player.voices.empty()) {
                player.lastLevel = level;
                continue;
            }
            std::fill(trackL, trackL + count, 0.0f);
            std::fill(trackR, trackR + count, 0.0f);
            const float cutoffScale = automation(track.cutoff, double(first) / fpb);
            for (size_t v = 0; v < player.voices.size();) {
                Voice& voice = player.voices[v];
                int from = int(std::max<int64_t>(0, voice.start() - first));
                if (voice.render(trackL, trackR, from, count - from, first, cutoffScale)) {
                    ++v;
                } else {
                    player.voices.erase(player.voices.begin() + long(v));
                }
            }
            // Gain ramps from the last block's automation value to this one's.
            const float panL = std::fmin(1.0f, 1.0f - track.pan);
            const float panR = std::fmin(1.0f, 1.0f + track.pan);
            const float step = (level - player.lastLevel) / float(count);
            float g = player.lastLevel;
            for (int i = 0; i < count; ++i) {
                g += step;
                float gain = track.gain * g * (1.0f - track.duck * pumpLevels[i]);
                float l = trackL[i] * gain * panL;
                float r = trackR[i] * gain * panR;
                mixL[i] += l;
                mixR[i] += r;
                delayInL[i] += l * track.delaySend;
                delayInR[i] += r * track.delaySend;
                reverbInL[i] += l * track.reverbSend;
                reverbInR[i] += r * track.reverbSend;
            }
            player.lastLevel = level;
        }

        // The delay's echoes also feed the reverb, so repeats sit in the same room.
        delay.process(delayInL, delayInR, fxL, fxR, count);
        for (int i = 0; i < count; ++i) {
            mixL[i] += fxL[i] * song.delayReturn;
            mixR[i] += fxR[i] * song.delayReturn;
            reverbInL[i] += fxL[i] * 0.3f;
            reverbInR[i] += fxR[i] * 0.3f;
        }
        reverb.process(reverbInL, reverbInR, fxL, fxR, count);

        const float master = automation(song.masterLevel, endBeat);
        const float masterStep = (master - lastMaster) / float(count);
        float m = lastMaster;
        for (int i = 0; i < count; ++i) {
            m += masterStep;
            float l = (mixL[i] + fxL[i] * song.reverbReturn) * song.masterGain * m;
            float r = (mixR[i] + fxR[i] * song.reverbReturn) * song.masterGain * m;
            // DC blocker.
            dcOutL = l - dcInL + dcPole * dcOutL;
            dcInL = l;
            dcOutR = r - dcInR + dcPole * dcOutR;
            dcInR = r;
            l = dcOutL;
            r = dcOutR;
            // Peak limiter: the gain drops at once to keep the louder side under the
            // ceiling and recovers over about 80 ms, so no sample can exceed the ceiling.
            float peak = std::fmax(std::fabs(l), std::fabs(r));
            float target = peak > song.ceiling ? song.ceiling / peak : 1.0f;
            if (target < limiterGain) limiterGain = target;
            else limiterGain += (target - limiterGain) * limiterRelease;
            l *= limiterGain;
            r *= limiterGain;
            size_t o = size_t(first + i) * 2;
            out[o] = int16_t(std::lrint(std::clamp(l, -1.0f, 1.0f) * 32767.0f));
            out[o + 1] = int16_t(std::lrint(std::clamp(r, -1.0f, 1.0f) * 32767.0f));
        }
        lastMaster = master;
    }
#ifdef SYNTH_HAS_MXCSR
    _mm_setcsr(savedCsr);
#endif
    return out;
}

}  // namespace synth
