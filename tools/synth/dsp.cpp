/*
 * Two stereo effects built on circular delay lines: an echo that bounces between the sides, and a
 * reverberation. Both mix the input to mono and output the effect alone, without the dry signal.
 * Their lines and positions persist between calls, so a long signal can be processed in blocks of
 * any size.
 */
#include "synth/dsp.h"

namespace synth {

// delayFrames must be at least 1, since process reads a line element for every frame. A brightness
// of 1 leaves the repeats unfiltered, and smaller values dull each one further.
PingPongDelay::PingPongDelay(int delayFrames, float feedback, float brightness)
    : left_(size_t(delayFrames), 0.0f), right_(size_t(delayFrames), 0.0f),
      feedback_(feedback), brightness_(brightness) {}

void PingPongDelay::process(const float* inL, const float* inR, float* outL, float* outR,
                            int frames) {
    const int size = int(left_.size());
    for (int i = 0; i < frames; ++i) {
        // The old value is read before the slot is overwritten, so the delay is exactly the line's
        // length. A left input of 1 returns as 0.5 on the left after one length and, filtered and
        // scaled by the feedback, on the right after two.
        float echoL = left_[size_t(pos_)];
        float echoR = right_[size_t(pos_)];
        lowL_ += (echoL - lowL_) * brightness_;
        lowR_ += (echoR - lowR_) * brightness_;
        // The mono sum of the input enters on the left; each echo crosses to the other side.
        left_[size_t(pos_)] = 0.5f * (inL[i] + inR[i]) + lowR_ * feedback_;
        right_[size_t(pos_)] = lowL_ * feedback_;
        outL[i] = echoL;
        outR[i] = echoR;
        if (++pos_ == size) pos_ = 0;
    }
}

namespace {
// Comb and all-pass lengths in frames at 44.1 kHz; mutually prime-ish so the echoes blur.
constexpr int COMB_LENGTHS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALLPASS_LENGTHS[4] = {556, 441, 341, 225};
constexpr int STEREO_SPREAD = 23;
constexpr float INPUT_GAIN = 0.015f;
constexpr float ALLPASS_FEEDBACK = 0.5f;
}  // namespace

// Room sizes 0 to 1 give a feedback of 0.7 to 0.98; it must stay below 1 for the tail to die away.
Reverb::Reverb(float roomSize, float damping)
    : feedback_(0.7f + 0.28f * roomSize), damping_(damping) {
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 8; ++c)
            combs_[side][c].line.assign(size_t(COMB_LENGTHS[c] + side * STEREO_SPREAD), 0.0f);
        for (int a = 0; a < 4; ++a)
            allPasses_[side][a].line.assign(size_t(ALLPASS_LENGTHS[a] + side * STEREO_SPREAD),
                                            0.0f);
    }
}

// The left output is complete before the right side reads the input again, so the output buffers
// must not be the input buffers.
void Reverb::process(const float* inL, const float* inR, float* outL, float* outR,
                     int frames) {
    for (int side = 0; side < 2; ++side) {
        float* out = side == 0 ? outL : outR;
        for (int i = 0; i < frames; ++i) {
            float input = (inL[i] + inR[i]) * INPUT_GAIN;
            float sum = 0.0f;
            for (Comb& comb : combs_[side]) {
                float y = comb.line[size_t(comb.pos)];
                // A one-pole low-pass inside the loop: higher damping takes more treble from each
                // round trip.
                comb.store = y * (1.0f - damping_) + comb.store * damping_;
                comb.line[size_t(comb.pos)] = input + comb.store * feedback_;
                if (++comb.pos == int(comb.line.size())) comb.pos = 0;
                sum += y;
            }
            // The combs ran side by side and were summed; the all-passes run one after another,
            // each taking the previous one's output.
            for (AllPass& ap : allPasses_[side]) {
                float buffered = ap.line[size_t(ap.pos)];
                ap.line[size_t(ap.pos)] = sum + buffered * ALLPASS_FEEDBACK;
                if (++ap.pos == int(ap.line.size())) ap.pos = 0;
                sum = buffered - sum;
            }
            out[i] = sum;
        }
    }
}

}  // namespace synth
