// The synthesizer engine: instruments (patches), notes on tracks, and the renderer that
// plays a song into 16-bit stereo at 44,100 Hz. Times in the score are beats; the renderer
// places beat b at frame round(b × framesPerBeat), so a note lands on the exact frame the
// demo's beat clock reads as b.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "synth/dsp.h"

namespace synth {

constexpr int MAX_UNISON = 7;

// A subtractive voice: up to MAX_UNISON detuned copies of one oscillator plus a second
// oscillator, through a resonant filter; a noise source through its own filter; pitch and
// filter envelopes; an amplitude envelope. Drums are patches too (a kick is a sine with a
// fast downward pitch sweep and a noise click).
struct Patch {
    // Oscillators.
    Wave wave = Wave::Saw;
    float oscLevel = 1.0f;        // 0 leaves only the noise
    int unison = 1;               // copies of the main oscillator, 1..MAX_UNISON
    float detune = 0.0f;          // cents between the outermost copies
    bool stereoUnison = false;    // copies alternate left and right, each side filtered
    Wave wave2 = Wave::Sine;
    float level2 = 0.0f;          // second oscillator's level (0 = off)
    float interval2 = 0.0f;       // its pitch in semitones above the note
    // Pitch.
    float sweep = 0.0f;           // semitones added at the start, falling away
    float sweepTime = 0.05f;      // time constant of that fall, seconds
    float glide = 0.0f;           // seconds (time constant) to slide from the track's
                                  // previous note; 0 = every note starts on its pitch
    float vibratoDepth = 0.0f;    // semitones
    float vibratoRate = 5.0f;     // Hz
    float vibratoDelay = 0.25f;   // seconds before the vibrato fades in
    // Oscillator filter.
    FilterMode filter = FilterMode::Off;
    float cutoff = 20000.0f;      // Hz at velocity 1, before envelope and key tracking
    float resonance = 0.0f;       // 0..1
    float filterEnvAmount = 0.0f; // octaves added at the envelope's peak
    Adsr filterEnv{0.001f, 0.2f, 0.0f, 0.2f};
    float keyTrack = 0.0f;        // 1: the cutoff follows the pitch (from middle C)
    float velocityToCutoff = 0.0f; // octaves between velocity 0 and 1
    // Noise.
    float noise = 0.0f;
    FilterMode noiseFilter = FilterMode::Off;
    float noiseCutoff = 8000.0f;
    float noiseResonance = 0.0f;
    float noiseDecay = 0.0f;      // seconds; 0: the noise follows the amplitude envelope only
    bool clap = false;            // the noise starts with three quick bursts
    // Amplitude.
    Adsr amp;
    float drive = 0.0f;           // soft saturation after the filter; 0 = clean
};

struct Note {
    double beat;          // start
    double length;        // gate length in beats (the release follows)
    float pitch;          // MIDI pitch, 60 = middle C
    float velocity = 1.0f;
    float pan = 0.0f;     // -1 left .. 1 right, added to the track's pan
};

// One line of the mixer: an instrument, its notes, its level, pan and sends.
struct Track {
    std::string name;
    Patch patch;
    std::vector<Note> notes;
    float gain = 1.0f;          // linear
    float pan = 0.0f;           // -1 .. 1
    float delaySend = 0.0f;
    float reverbSend = 0.0f;
    float duck = 0.0f;          // 0..1: how deep the kick's pump pulls this track down
    bool pumpSource = false;    // this track's notes drive the pump (the kick)
    std::function<float(double beat)> level;   // optional gain automation (multiplier)
    std::function<float(double beat)> cutoff;  // optional multiplier on the patch cutoffs
};

struct Song {
    double bpm = 138.0;
    double lengthBeats = 404.0;
    std::vector<Track> tracks;
    float masterGain = 1.0f;
    std::function<float(double beat)> masterLevel;  // optional master automation
    float delayBeats = 0.75f;     // ping-pong delay time
    float delayFeedback = 0.45f;
    float reverbRoom = 0.8f;
    float reverbDamping = 0.35f;
    float delayReturn = 1.0f;
    float reverbReturn = 1.0f;
    float ceiling = 0.79f;        // limiter ceiling, linear (-2 dBFS: room for the encoder)
};

double framesPerBeat(double bpm);
int64_t frameOfBeat(double beat, double bpm);
int64_t songFrames(const Song& song);  // frames of lengthBeats, rounded up

// Renders frames [0, frameCount) of the song: interleaved left/right 16-bit samples.
// Deterministic: the same song always gives the same samples.
std::vector<int16_t> renderSong(const Song& song, int64_t frameCount);

}  // namespace synth
