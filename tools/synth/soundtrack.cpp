// The soundtrack's score. Sections of this file: helpers for automation curves; the
// instruments; the chord progressions and themes; then the arrangement, one block per
// section of the show, in order.
#include "synth/soundtrack.h"

#include <cassert>
#include <cmath>

#include "synth/score.h"

namespace synth {

namespace {

using namespace section;

// ---------------------------------------------------------------------------------------
// Automation curves (beats in, multipliers out).

float ramp(double beat, double b0, double b1, float v0, float v1) {
    if (beat <= b0) return v0;
    if (beat >= b1) return v1;
    return v0 + (v1 - v0) * float((beat - b0) / (b1 - b0));
}

// Exponential glide from v0 to v1 (both positive): even steps in pitch or loudness.
float glide(double beat, double b0, double b1, float v0, float v1) {
    if (beat <= b0) return v0;
    if (beat >= b1) return v1;
    return v0 * std::pow(v1 / v0, float((beat - b0) / (b1 - b0)));
}

// 0 at the start of each `period`, 1 in its middle: a breath.
float breath(double beat, double period) {
    return float(0.5 - 0.5 * std::cos(2.0 * PI * beat / period));
}

// A small fixed-seed generator for the score's scattered notes.
struct Dice {
    uint32_t state;
    explicit Dice(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    double unit() { return double(next() & 0xffff) / 65536.0; }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// ---------------------------------------------------------------------------------------
// Instruments

Patch kick() {
    Patch p;
    p.wave = Wave::Sine;
    p.sweep = 40.0f;          // from about 550 Hz down to the A at 55 Hz
    p.sweepTime = 0.03f;
    p.noise = 0.5f;           // the beater's click
    p.noiseFilter = FilterMode::HighPass;
    p.noiseCutoff = 3000.0f;
    p.noiseDecay = 0.004f;
    p.amp = {0.0008f, 0.26f, 0.0f, 0.05f};
    p.drive = 0.6f;
    return p;
}

Patch clap() {
    Patch p;
    p.oscLevel = 0.0f;
    p.noise = 1.0f;
    p.noiseFilter = FilterMode::BandPass;
    p.noiseCutoff = 1300.0f;
    p.noiseResonance = 0.25f;
    p.clap = true;
    p.amp = {0.0005f, 0.11f, 0.0f, 0.05f};
    return p;
}

Patch snare() {
    Patch p;
    p.wave = Wave::Triangle;
    p.oscLevel = 0.7f;
    p.sweep = 7.0f;
    p.sweepTime = 0.02f;
    p.noise = 0.8f;
    p.noiseFilter = FilterMode::HighPass;
    p.noiseCutoff = 1500.0f;
    p.noiseDecay = 0.12f;
    p.amp = {0.0005f, 0.1f, 0.0f, 0.05f};
    return p;
}

Patch closedHat() {
    Patch p;
    p.oscLevel = 0.0f;
    p.noise = 1.0f;
    p.noiseFilter = FilterMode::BandPass;  // bright, but not hissing up to 20 kHz
    p.noiseCutoff = 9000.0f;
    p.noiseResonance = 0.15f;
    p.amp = {0.0005f, 0.025f, 0.0f, 0.02f};
    return p;
}

Patch openHat() {
    Patch p = closedHat();
    p.noiseCutoff = 7000.0f;
    p.amp = {0.001f, 0.12f, 0.0f, 0.05f};
    return p;
}

Patch crash() {
    Patch p;
    p.oscLevel = 0.0f;
    p.noise = 1.0f;
    p.noiseFilter = FilterMode::HighPass;
    p.noiseCutoff = 4500.0f;
    p.amp = {0.001f, 0.9f, 0.0f, 0.3f};
    return p;
}

// A low tom-like boom under the hits and accents.
Patch boom() {
    Patch p;
    p.wave = Wave::Sine;
    p.sweep = 19.0f;
    p.sweepTime = 0.06f;
    p.amp = {0.001f, 0.45f, 0.0f, 0.1f};
    p.drive = 0.3f;
    return p;
}

Patch bass() {
    Patch p;
    p.wave = Wave::Saw;
    p.unison = 2;
    p.detune = 10.0f;
    p.wave2 = Wave::Square;
    p.level2 = 0.3f;
    p.interval2 = 12.0f;
    p.filter = FilterMode::LowPass;
    p.cutoff = 260.0f;
    p.resonance = 0.3f;
    p.filterEnvAmount = 2.6f;
    p.filterEnv = {0.001f, 0.07f, 0.0f, 0.05f};
    p.amp = {0.002f, 0.15f, 0.55f, 0.03f};
    p.drive = 0.8f;
    return p;
}

Patch sub() {
    Patch p;
    p.wave = Wave::Sine;
    p.wave2 = Wave::Triangle;
    p.level2 = 0.15f;
    p.interval2 = 12.0f;
    p.amp = {0.25f, 1.0f, 1.0f, 0.5f};
    return p;
}

Patch pad() {
    Patch p;
    p.wave = Wave::Saw;
    p.unison = 6;
    p.detune = 28.0f;
    p.stereoUnison = true;
    p.filter = FilterMode::LowPass;
    p.cutoff = 1000.0f;
    p.resonance = 0.15f;
    p.amp = {1.2f, 1.0f, 0.85f, 0.9f};
    return p;
}

Patch stab() {
    Patch p;
    p.wave = Wave::Saw;
    p.unison = 5;
    p.detune = 30.0f;
    p.stereoUnison = true;
    p.filter = FilterMode::LowPass;
    p.cutoff = 1200.0f;
    p.resonance = 0.2f;
    p.filterEnvAmount = 2.5f;
    p.filterEnv = {0.001f, 0.18f, 0.0f, 0.2f};
    p.amp = {0.002f, 0.3f, 0.0f, 0.25f};
    return p;
}

Patch lead() {
    Patch p;
    p.wave = Wave::Saw;
    p.unison = 3;
    p.detune = 14.0f;
    p.stereoUnison = true;
    p.wave2 = Wave::Square;
    p.level2 = 0.35f;
    p.interval2 = -12.0f;
    p.filter = FilterMode::LowPass;
    p.cutoff = 1900.0f;
    p.resonance = 0.2f;
    p.filterEnvAmount = 1.3f;
    p.filterEnv = {0.002f, 0.25f, 0.2f, 0.2f};
    p.keyTrack = 0.5f;
    p.amp = {0.008f, 0.3f, 0.75f, 0.12f};
    p.vibratoDepth = 0.12f;
    p.vibratoRate = 5.5f;
    p.vibratoDelay = 0.3f;
    return p;
}

Patch pluck() {
    Patch p;
    p.wave = Wave::Saw;
    p.wave2 = Wave::Square;
    p.level2 = 0.3f;
    p.interval2 = 12.0f;
    p.filter = FilterMode::LowPass;
    p.cutoff = 500.0f;
    p.resonance = 0.35f;
    p.filterEnvAmount = 3.5f;
    p.filterEnv = {0.001f, 0.14f, 0.0f, 0.1f};
    p.keyTrack = 0.5f;
    p.amp = {0.002f, 0.35f, 0.0f, 0.15f};
    return p;
}

Patch arp() {
    Patch p;
    p.wave = Wave::Pulse25;
    p.filter = FilterMode::LowPass;
    p.cutoff = 700.0f;
    p.resonance = 0.45f;
    p.filterEnvAmount = 3.0f;
    p.filterEnv = {0.001f, 0.07f, 0.0f, 0.05f};
    p.velocityToCutoff = 1.5f;
    p.amp = {0.001f, 0.13f, 0.0f, 0.06f};
    return p;
}

// A soft, bell-like sine with an inharmonic partial (ratio 2.76).
Patch bell() {
    Patch p;
    p.wave = Wave::Sine;
    p.wave2 = Wave::Sine;
    p.level2 = 0.3f;
    p.interval2 = 17.58f;
    p.amp = {0.002f, 0.9f, 0.0f, 0.6f};
    return p;
}

// The saucer's voice: a hollow, wavering tone.
Patch saucerLead() {
    Patch p;
    p.wave = Wave::Triangle;
    p.wave2 = Wave::Square;
    p.level2 = 0.25f;
    p.interval2 = 12.0f;
    p.filter = FilterMode::LowPass;
    p.cutoff = 2400.0f;
    p.resonance = 0.1f;
    p.amp = {0.04f, 0.4f, 0.8f, 0.25f};
    p.vibratoDepth = 0.22f;
    p.vibratoRate = 6.0f;
    p.vibratoDelay = 0.15f;
    p.glide = 0.045f;
    return p;
}

// The saucer's dash: a resonant saw falling three octaves.
Patch zap() {
    Patch p;
    p.wave = Wave::Saw;
    p.sweep = 36.0f;
    p.sweepTime = 0.09f;
    p.filter = FilterMode::BandPass;
    p.cutoff = 1800.0f;
    p.resonance = 0.55f;
    p.noise = 0.4f;
    p.noiseFilter = FilterMode::BandPass;
    p.noiseCutoff = 3000.0f;
    p.noiseResonance = 0.3f;
    p.amp = {0.003f, 0.22f, 0.0f, 0.1f};
    return p;
}

Patch riser() {
    Patch p;
    p.oscLevel = 0.0f;
    p.noise = 1.0f;
    p.noiseFilter = FilterMode::BandPass;
    p.noiseCutoff = 300.0f;
    p.noiseResonance = 0.55f;
    p.amp = {0.5f, 1.0f, 1.0f, 0.2f};
    return p;
}

// The finale's wash of filtered noise.
Patch wash() {
    Patch p = riser();
    p.noiseFilter = FilterMode::LowPass;
    p.noiseCutoff = 900.0f;
    p.noiseResonance = 0.3f;
    p.amp = {2.0f, 1.0f, 1.0f, 1.5f};
    return p;
}

// Grains: tiny sine blips.
Patch grain() {
    Patch p;
    p.wave = Wave::Sine;
    p.amp = {0.002f, 0.04f, 0.0f, 0.03f};
    return p;
}

// ---------------------------------------------------------------------------------------
// Harmony and themes (all in A minor)

const float KICK = 33.0f;  // A1
const float TOM = 38.0f;   // D2
const float SNARE = 55.0f; // G3: the snare's body
const float HAT = 60.0f;   // noise voices ignore their pitch

// Chord progressions of the sections, eight beats a chord unless stated.
const char* const INTRO_CHORDS = "Am:8 F:8 Dm:8 E:8 Am:8 F:8";
const char* const BUILD_CHORDS = "Dm:8 Esus4:4 E:4";
const char* const GROOVE_CHORDS = "Am:8 F:8 C:8 G:8";
const char* const BREAK_CHORDS = "Fmaj7:8 G:4 E:4";
const char* const SAUCER_CHORDS = "Am:4 Bb:4 C:4 Bb:4 Am:4 Bb:4 Gm:4 E:4";
const char* const HALF_CHORDS = "Fmaj7:8 Em7:8 Dm7:8 Esus4:4 E:4";
const char* const VARIATION_CHORDS = "Am:8 G:8 F:8 E:8";
const char* const FINALE_CHORDS = "Am:8 F:8 Dm:8 Am:8";

// Arpeggio figures in sixteenths (chord-tone indices, see arpeggio()): up and down over
// two octaves, and a climbing variant that reaches a third higher.
const char* const ARP_WAVE = "0 1 2 3 4 3 2 1";
const char* const ARP_CLIMB = "0 2 1 3 2 4 3 5";

// The intro's pluck motif over Dm, E, Am, F (beats 16-48), eighth notes.
const char* const INTRO_MOTIF =
    "d5 . . . a4 . . . | f5 . . . e5 . d5 . "
    "e5 . . . b4 . . . | g#4 . . . b4 . - - "
    "e5 . . . a4 . . . | c5 . . . b4 . a4 . "
    "c5 . . . a4 . . . | f5 . . . e5 . c5 . ";

// The opening theme over Am F C G (beats 96-128), eighth notes.
const char* const OPENING_THEME =
    "e5 . c5 a4 . c5 . e5 | d5 . c5 b4 . c5 . a4 "
    "f5 . c5 a4 . c5 . f5 | e5 . c5 a4 . c5 . e5 "
    "g5 . e5 c5 . e5 . g5 | f5 . e5 d5 . e5 . c5 "
    "d5 . b4 g4 . b4 . d5 | g5 . f5 d5 . b4 - - ";  // air before the break

// The saucer's theme over its eight chords (beats 144-176), eighth notes.
const char* const SAUCER_THEME =
    "e5 . . . . . a5 . | f5 . . . d5 . . . "
    "e5 . . . g5 . . . | f5 . . . . . d5 . "
    "e5 . . . c5 . a4 . | bb4 . . . d5 . f5 . "
    "g5 . . . f5 . d5 . | e5 . . . g#4 . b4 . ";

// The main theme over Am F C G, twice (64 beats), eighth notes: long-short phrases of
// 3 + 3 + 2 eighths.
const char* const MAIN_THEME =
    "e5 . . d5 . . c5 . | d5 . . e5 . . . . "
    "c5 . . d5 . . c5 . | a4 . . c5 . . . . "
    "g5 . . f5 . . e5 . | d5 . . e5 . . c5 . "
    "d5 . . b4 . . g4 . | b4 . . d5 . . . . "
    "e5 . . d5 . . c5 . | d5 . . e5 . . a5 . "
    "a5 . . g5 . . f5 . | e5 . . c5 . . . . "
    "g5 . . f5 . . e5 . | d5 . . e5 . . g5 . "
    "g5 . . f5 . . d5 . | b4 . . d5 . . e5 . ";

// The half-time section's slow line over Fmaj7 Em7 Dm7 Esus4-E, quarter notes.
const char* const HALF_THEME =
    "a4 . . c5 e5 . . . "
    "g5 . . e5 d5 . . . "
    "f5 . . d5 c5 . a4 . "
    "b4 . . . g#4 . . . ";

// The variation's falling line over Am G F E, eighth notes.
const char* const VARIATION_THEME =
    "a5 . . . e5 . . . | c5 . . . e5 . . . "
    "g5 . . . d5 . . . | b4 . . . d5 . . . "
    "f5 . . . c5 . . . | a4 . . . c5 . . . "
    "e5 . . . b4 . . . | g#4 . . . b4 . e5 . ";

// ---------------------------------------------------------------------------------------
// Mixer set-up

Track& addTrack(Song& song, const char* name, const Patch& patch, float gain, float pan,
                float delaySend, float reverbSend, float duck) {
    Track t;
    t.name = name;
    t.patch = patch;
    t.gain = gain;
    t.pan = pan;
    t.delaySend = delaySend;
    t.reverbSend = reverbSend;
    t.duck = duck;
    song.tracks.push_back(std::move(t));
    return song.tracks.back();
}

// Four-on-the-floor with claps on two and four, closed and open hats.
void beat(Track& kickTrack, Track& clapTrack, Track& hats, Track& openHats, double from,
          double to, float velocity = 1.0f) {
    rhythm(kickTrack, from, to, "x", 1.0, KICK, velocity);
    rhythm(clapTrack, from, to, "-x", 1.0, HAT, velocity);
    rhythm(hats, from, to, "goxo", 0.25, HAT, velocity);
    rhythm(openHats, from, to, "-x", 0.5, HAT, velocity);
}

// A snare roll that doubles its speed each half of the way: eighths, sixteenths,
// thirty-seconds, getting louder.
void snareRoll(Track& snareTrack, double from, double to) {
    double span = to - from;
    rhythm(snareTrack, from, from + span * 0.5, "x", 0.5, SNARE, 0.5f);
    rhythm(snareTrack, from + span * 0.5, from + span * 0.75, "x", 0.25, SNARE, 0.7f);
    rhythm(snareTrack, from + span * 0.75, to, "x", 0.125, SNARE, 0.9f);
}

// Two quick snares before each sixteen-beat phrase line in [from, to): punctuation.
void phraseFills(Track& snareTrack, double from, double to) {
    for (double phrase = from + 16.0; phrase < to; phrase += 16.0)
        rhythm(snareTrack, phrase - 0.5, phrase, "ox", 0.25, SNARE, 0.8f);
}

}  // namespace

Song buildSoundtrack() {
    Song song;
    song.bpm = SOUNDTRACK_BPM;
    song.lengthBeats = END;
    song.masterGain = 0.75f;
    // The Track references below point into song.tracks: room for every track up front
    // keeps them valid.
    constexpr size_t MAX_TRACKS = 32;
    song.tracks.reserve(MAX_TRACKS);

    //                             name          patch          gain   pan    delay rev   duck
    Track& kickT    = addTrack(song, "kick",     kick(),        0.58f,  0.0f, 0.0f, 0.04f, 0.0f);
    Track& clapT    = addTrack(song, "clap",     clap(),        1.30f,  0.05f, 0.0f, 0.25f, 0.0f);
    Track& snareT   = addTrack(song, "snare",    snare(),       0.45f, -0.05f, 0.0f, 0.2f, 0.0f);
    Track& hatT     = addTrack(song, "hats",     closedHat(),   0.26f,  0.25f, 0.0f, 0.05f, 0.0f);
    Track& openHatT = addTrack(song, "openhats", openHat(),     0.17f, -0.2f, 0.0f, 0.1f, 0.3f);
    Track& crashT   = addTrack(song, "crash",    crash(),       0.12f,  0.0f, 0.0f, 0.3f, 0.0f);
    Track& boomT    = addTrack(song, "boom",     boom(),        0.50f,  0.0f, 0.0f, 0.3f, 0.0f);
    Track& bassT    = addTrack(song, "bass",     bass(),        0.38f,  0.0f, 0.0f, 0.0f, 0.7f);
    Track& subT     = addTrack(song, "sub",      sub(),         0.12f,  0.0f, 0.0f, 0.0f, 0.5f);
    Track& padT     = addTrack(song, "pad",      pad(),         0.12f,  0.0f, 0.0f, 0.45f, 0.45f);
    Track& stabT    = addTrack(song, "stab",     stab(),        0.14f,  0.0f, 0.25f, 0.5f, 0.0f);
    Track& leadT    = addTrack(song, "lead",     lead(),        0.32f,  0.05f, 0.25f, 0.35f, 0.2f);
    Track& pluckT   = addTrack(song, "pluck",    pluck(),       0.40f, -0.15f, 0.4f, 0.35f, 0.2f);
    Track& arpT     = addTrack(song, "arp",      arp(),         0.12f,  0.2f, 0.3f, 0.25f, 0.35f);
    Track& bellT    = addTrack(song, "bell",     bell(),        0.16f, -0.1f, 0.4f, 0.5f, 0.0f);
    Track& saucerT  = addTrack(song, "saucer",   saucerLead(),  0.16f,  0.0f, 0.35f, 0.45f, 0.15f);
    Track& zapT     = addTrack(song, "zap",      zap(),         0.40f,  0.0f, 0.35f, 0.35f, 0.0f);
    Track& riserT   = addTrack(song, "riser",    riser(),       0.20f,  0.0f, 0.0f, 0.4f, 0.0f);
    Track& washT    = addTrack(song, "wash",     wash(),        0.16f,  0.0f, 0.0f, 0.5f, 0.0f);
    Track& grainT   = addTrack(song, "grain",    grain(),       0.10f,  0.0f, 0.45f, 0.4f, 0.0f);
    assert(song.tracks.size() <= MAX_TRACKS && "raise MAX_TRACKS: track references moved");
    kickT.pumpSource = true;

    const Progression intro = progression(INTRO_CHORDS);
    const Progression build = progression(BUILD_CHORDS);
    const Progression groove = progression(GROOVE_CHORDS);
    const Progression breakChords = progression(BREAK_CHORDS);
    const Progression saucer = progression(SAUCER_CHORDS);
    const Progression half = progression(HALF_CHORDS);
    const Progression variation = progression(VARIATION_CHORDS);
    const Progression finale = progression(FINALE_CHORDS);

    const float PAD_LOW = pitchOf("e3");
    const float BASS_LOW = pitchOf("e1");
    const float SUB_LOW = pitchOf("c2");

    // ---- Intro (0-48): dark pads over a sub drone; a plucked motif from 16; ticking hats
    // and a heartbeat kick from 32.
    chords(padT, INTRO, BUILD, intro, PAD_LOW, 0.8f);
    bassline(subT, INTRO, BUILD, intro, SUB_LOW, "x", 8.0, 7.6, 0.7f);
    melody(pluckT, 16, INTRO_MOTIF, 0.5, 0.55f);
    rhythm(hatT, 32, BUILD, "--o- --o- --o- -go-", 0.25, HAT, 0.8f);
    rhythm(kickT, 40, BUILD, "o", 4.0, KICK);
    washT.notes.push_back({INTRO, 46.0, 60.0f, 0.45f});

    // ---- Build-up (48-64): kick and a snare roll, a noise riser, the pad opening up.
    chords(padT, BUILD, DROP, build, PAD_LOW, 0.9f);
    bassline(subT, BUILD, 60, build, SUB_LOW, "x", 4.0, 3.8);
    rhythm(kickT, BUILD, 62, "x", 1.0, KICK, 0.9f);
    rhythm(snareT, BUILD, 56, "x", 1.0, SNARE, 0.4f);
    snareRoll(snareT, 56, DROP);
    rhythm(hatT, BUILD, 60, "-gog", 0.25, HAT);
    riserT.notes.push_back({BUILD, 16.0, 60.0f, 1.0f});
    arpeggio(arpT, 56, DROP, build, pitchOf("e4"), ARP_WAVE, 0.25, 0.2, 0.8f);

    // ---- Drop (64-128): the full groove; stabs over the first phrase, the opening theme
    // from 96, a fill into the break.
    crashT.notes.push_back({DROP, 2.0, HAT, 1.0f});
    boomT.notes.push_back({DROP, 1.0, TOM, 1.0f});
    beat(kickT, clapT, hatT, openHatT, DROP, 127);
    chords(padT, DROP, BREAK, groove, PAD_LOW, 0.7f);
    bassline(bassT, DROP, 127, groove, BASS_LOW, "-xxx", 0.25, 0.2);
    stabs(stabT, DROP, groove, {0, 1.5, 3, 4, 5.5, 7}, pitchOf("a3"), 0.5, 0.9f);
    arpeggio(arpT, DROP, BREAK, groove, pitchOf("e4"), ARP_WAVE, 0.25, 0.2, 0.7f);
    crashT.notes.push_back({96, 2.0, HAT, 0.7f});
    melody(pluckT, 96, OPENING_THEME, 0.5, 0.9f);
    phraseFills(snareT, DROP, 124);
    snareRoll(snareT, 124, 127.5);  // then half a beat of air before the first hit

    // ---- Break (128-144): a hit every two beats as each picture tile appears, over a
    // quiet pad and sub; a riser into the saucer.
    chords(padT, BREAK, SAUCER, breakChords, PAD_LOW, 0.6f);
    bassline(subT, BREAK, SAUCER, breakChords, SUB_LOW, "x", 4.0, 3.8);
    for (double hit = BREAK; hit < SAUCER; hit += 2.0) {
        stabs(stabT, BREAK, breakChords, {hit - BREAK}, pitchOf("a3"), 0.6, 1.0f);
        boomT.notes.push_back({hit, 1.0, TOM, 0.6f});
        crashT.notes.push_back({hit, 0.5, HAT, 0.35f});
    }
    riserT.notes.push_back({136, 8.0, 60.0f, 0.6f});

    // ---- Saucer (144-176): its own theme in a Phrygian colour, a dash every four beats.
    crashT.notes.push_back({SAUCER, 2.0, HAT, 0.8f});
    beat(kickT, clapT, hatT, openHatT, SAUCER, MAIN, 0.85f);
    chords(padT, SAUCER, MAIN, saucer, PAD_LOW, 0.6f);
    bassline(bassT, SAUCER, MAIN, saucer, BASS_LOW, "-x", 0.5, 0.4);
    melody(saucerT, SAUCER, SAUCER_THEME, 0.5);
    for (double dash = SAUCER; dash < MAIN; dash += 4.0) {
        bool left = int((dash - SAUCER) / 4.0) % 2 == 0;
        zapT.notes.push_back({dash, 0.5, 64.0f, 1.0f, left ? -0.5f : 0.5f});
    }
    arpeggio(arpT, SAUCER, MAIN, saucer, pitchOf("a4"), "2 1 0 1", 0.5, 0.4, 0.5f);
    // Into the main section: a riser and a snare roll over the last two bars.
    riserT.notes.push_back({168, 8.0, 60.0f, 0.8f});
    snareRoll(snareT, 172, MAIN);

    // ---- Main (176-240): the main theme over the full beat; a crash and a boom mark each
    // eight-beat phrase.
    beat(kickT, clapT, hatT, openHatT, MAIN, 238);
    chords(padT, MAIN, HALFTIME, groove, PAD_LOW, 0.8f);
    bassline(bassT, MAIN, 238, groove, BASS_LOW, "-xxx", 0.25, 0.2);
    // The arpeggio climbs higher in the second half of the theme.
    arpeggio(arpT, MAIN, 208, groove, pitchOf("e4"), ARP_WAVE, 0.25, 0.2, 0.8f);
    arpeggio(arpT, 208, HALFTIME, groove, pitchOf("e4"), ARP_CLIMB, 0.25, 0.2, 0.85f);
    melody(leadT, MAIN, MAIN_THEME, 0.5);
    for (double phrase = MAIN; phrase < HALFTIME; phrase += 8.0) {
        crashT.notes.push_back({phrase, 2.0, HAT, phrase == MAIN ? 1.0f : 0.6f});
        boomT.notes.push_back({phrase, 1.0, TOM, 0.7f});
    }
    phraseFills(snareT, MAIN, 236);
    snareRoll(snareT, 236, HALFTIME);

    // ---- Half-time (240-272): kick on one, snare on three; the pad breathes over eight
    // beats and a bell rings every four.
    crashT.notes.push_back({HALFTIME, 2.0, HAT, 0.7f});
    rhythm(kickT, HALFTIME, VARIATION, "x------o", 0.5, KICK);
    rhythm(snareT, HALFTIME, VARIATION, "----X---", 0.5, SNARE, 0.8f);
    rhythm(clapT, HALFTIME, VARIATION, "----x---", 0.5, HAT, 0.8f);
    rhythm(hatT, HALFTIME, VARIATION, "o-g-", 0.25, HAT);
    chords(padT, HALFTIME, VARIATION, half, PAD_LOW, 0.9f);
    bassline(subT, HALFTIME, VARIATION, half, SUB_LOW, "x", 4.0, 3.8);
    arpeggio(bellT, HALFTIME, VARIATION, half, pitchOf("e5"), "2 0", 4.0, 2.0, 0.8f);
    melody(saucerT, HALFTIME, HALF_THEME, 1.0, 0.8f);
    // Back to full time: a riser and a roll over the last two bars.
    riserT.notes.push_back({264, 8.0, 60.0f, 0.7f});
    snareRoll(snareT, 268, VARIATION);

    // ---- Variation (272-304): bubbling particles of chord tones over a driving beat and
    // a falling pluck line.
    crashT.notes.push_back({VARIATION, 2.0, HAT, 0.8f});
    beat(kickT, clapT, hatT, openHatT, VARIATION, 303);
    chords(padT, VARIATION, MAIN2, variation, PAD_LOW, 0.55f);
    bassline(bassT, VARIATION, 303, variation, BASS_LOW, "-xxO", 0.25, 0.2);
    melody(pluckT, VARIATION, VARIATION_THEME, 0.5, 0.8f);
    {
        Dice dice(272);
        for (double b = VARIATION; b < MAIN2; b += 0.25) {
            std::vector<float> tones = voicing(chordAt(variation, b - VARIATION), pitchOf("a4"));
            int k = dice.below(int(tones.size()) * 2);
            float pitch = tones[size_t(k) % tones.size()] + 12.0f * float(k / int(tones.size()));
            float velocity = 0.35f + 0.65f * float(dice.unit());
            float pan = float(dice.unit()) * 1.4f - 0.7f;
            arpT.notes.push_back({b, 0.2, pitch, velocity, pan});
        }
    }
    phraseFills(snareT, VARIATION, 302);
    snareRoll(snareT, 302, MAIN2);

    // ---- Second main (304-368): the main theme doubled an octave up, a bell counter-line,
    // a boom on every four-beat pulse.
    beat(kickT, clapT, hatT, openHatT, MAIN2, 366);
    chords(padT, MAIN2, FINALE, groove, PAD_LOW, 0.85f);
    bassline(bassT, MAIN2, 366, groove, BASS_LOW, "-xxx", 0.25, 0.2);
    arpeggio(arpT, MAIN2, 336, groove, pitchOf("e4"), ARP_WAVE, 0.25, 0.2, 0.85f);
    arpeggio(arpT, 336, FINALE, groove, pitchOf("e4"), ARP_CLIMB, 0.25, 0.2, 0.9f);
    melody(leadT, MAIN2, MAIN_THEME, 0.5);
    melody(leadT, MAIN2, MAIN_THEME, 0.5, 0.45f, 12.0f);
    arpeggio(bellT, MAIN2, FINALE, groove, pitchOf("a5"), "0 - 2 - 1 - - -", 0.5, 0.5, 0.5f);
    for (double pulse = MAIN2; pulse < FINALE; pulse += 4.0) {
        bool phrase = int(pulse - MAIN2) % 8 == 0;
        if (phrase) crashT.notes.push_back({pulse, 2.0, HAT, pulse == MAIN2 ? 1.0f : 0.55f});
        boomT.notes.push_back({pulse, 1.0, TOM, phrase ? 0.7f : 0.45f});
    }
    phraseFills(snareT, MAIN2, 364);
    snareRoll(snareT, 364, FINALE);

    // ---- Finale (368-400): a last crash, then noise and grain while the beat and the
    // harmony thin out; bells as the text lines appear (374, 390); silent by 396.
    crashT.notes.push_back({FINALE, 3.0, HAT, 1.0f});
    boomT.notes.push_back({FINALE, 1.0, TOM, 1.0f});
    rhythm(kickT, FINALE, 376, "x", 1.0, KICK, 0.7f);
    rhythm(hatT, FINALE, 380, "--o-", 0.25, HAT, 0.7f);
    chords(padT, FINALE, 392, finale, PAD_LOW, 0.8f, 0.5);
    bassline(subT, FINALE, 384, finale, SUB_LOW, "x", 8.0, 7.6);
    arpeggio(arpT, FINALE, 384, finale, pitchOf("e4"), ARP_WAVE, 0.25, 0.2, 0.6f);
    washT.notes.push_back({FINALE, 22.0, 60.0f, 1.0f});
    melody(bellT, 374, "a5 e6 c6 b5 a5 . . .", 0.5, 0.9f);
    melody(bellT, 390, "e6 c6 a5 . . . . .", 0.5, 0.6f);
    {
        Dice dice(368);
        const float scale[] = {81, 84, 86, 88, 91, 93, 96};  // A minor pentatonic, high
        for (double b = FINALE; b < 392; b += 0.25) {
            double density = 0.7 * (392 - b) / (392 - FINALE);
            if (dice.unit() >= density) continue;
            float pitch = scale[dice.below(7)];
            float pan = float(dice.unit()) * 1.6f - 0.8f;
            grainT.notes.push_back({b, 0.05, pitch, 0.4f + 0.6f * float(dice.unit()), pan});
        }
    }

    // Hands are not machines: the hats' velocities vary a little from hit to hit.
    {
        Dice dice(7);
        for (Track* hats : {&hatT, &openHatT})
            for (Note& note : hats->notes) note.velocity *= 0.85f + 0.3f * float(dice.unit());
    }

    // ---- Automation.
    padT.cutoff = [](double b) {
        if (b < BUILD) return ramp(b, INTRO, BUILD, 0.45f, 0.7f);
        if (b < DROP) return glide(b, BUILD, DROP, 0.7f, 4.0f);
        if (b < BREAK) return 2.0f;
        if (b < SAUCER) return 1.4f;
        if (b < MAIN) return 1.2f;
        if (b < HALFTIME) return 2.5f;
        if (b < VARIATION) return 0.8f * std::exp2(1.6f * breath(b - HALFTIME, 8.0));
        if (b < MAIN2) return 1.6f;
        if (b < FINALE) return 2.8f;
        return glide(b, FINALE, 392, 1.6f, 0.4f);
    };
    padT.level = [](double b) {
        if (b < BUILD) return 0.75f;
        if (b < DROP) return ramp(b, BUILD, DROP, 0.75f, 1.0f);
        if (b >= HALFTIME && b < VARIATION) return 0.6f + 0.4f * breath(b - HALFTIME, 8.0);
        return 1.0f;
    };
    snareT.level = [](double b) { return b < DROP ? ramp(b, BUILD, DROP, 0.5f, 1.0f) : 1.0f; };
    riserT.cutoff = [](double b) {
        if (b < DROP) return glide(b, BUILD, DROP, 1.0f, 30.0f);
        if (b < SAUCER) return glide(b, 136, SAUCER, 2.0f, 25.0f);
        if (b < MAIN) return glide(b, 168, MAIN, 2.0f, 30.0f);
        return glide(b, 264, VARIATION, 2.0f, 30.0f);
    };
    riserT.level = [](double b) {
        if (b < DROP) return glide(b, BUILD, DROP, 0.05f, 1.0f);
        if (b < SAUCER) return glide(b, 136, SAUCER, 0.05f, 0.7f);
        if (b < MAIN) return glide(b, 168, MAIN, 0.05f, 0.8f);
        return glide(b, 264, VARIATION, 0.05f, 0.8f);
    };
    arpT.cutoff = [](double b) {
        if (b < DROP) return glide(b, 56, DROP, 0.5f, 2.0f);
        if (b >= FINALE) return glide(b, FINALE, 384, 1.5f, 0.3f);
        return 1.0f;
    };
    washT.cutoff = [](double b) {
        if (b < BUILD) return 0.5f + 1.2f * breath(b, 16.0);
        return 0.6f + 2.0f * breath(b - FINALE, 16.0);
    };
    kickT.level = [](double b) {
        if (b >= BUILD && b < DROP) return ramp(b, BUILD, 62, 0.5f, 1.0f);
        return b >= FINALE ? ramp(b, FINALE, 376, 1.0f, 0.4f) : 1.0f;
    };
    song.masterLevel = [](double b) {
        if (b < 0.25) return ramp(b, 0.0, 0.25, 0.0f, 1.0f);
        if (b < 386) return 1.0f;
        if (b < SILENCE) return float(0.5 + 0.5 * std::cos(PI * (b - 386) / (SILENCE - 386)));
        return 0.0f;
    };
    return song;
}

}  // namespace synth
