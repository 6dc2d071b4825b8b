/*
 * Parses note names, chord symbols and progressions, and turns short patterns into notes on a
 * track. The pattern writers first split their text into steps, then walk from beat to beat; the
 * harmonic ones look up the chord for that beat and get pitches from voicing or rootOf. Calls
 * share no state but the Track, whose note list they append to, or whose last note melody
 * lengthens. Beats are doubles, so range ends and chord borders are compared with a 1e-9 margin
 * that absorbs rounding.
 */
#include "synth/score.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace synth {

namespace {

int pitchClassOf(char letter) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    switch (std::tolower(static_cast<unsigned char>(letter))) {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
    }
    throw std::invalid_argument(std::string("not a note letter: ") + letter);
}

std::vector<std::string> tokensOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    std::string token;
    // A bar line is dropped only when it stands alone between spaces; stuck to a note it stays
    // part of that token.
    while (in >> token)
        if (token != "|") tokens.push_back(token);
    return tokens;
}

// The steps of a pattern string without its spaces and bar lines.
std::string stepsOf(const std::string& pattern) {
    std::string steps;
    for (char c : pattern)
        if (c != ' ' && c != '|') steps += c;
    return steps;
}

}  // namespace

// The first character is the letter, so in "bb4" only the second 'b' is a flat, and it counts as
// one only if something follows it. "a#3" gives 12 * (3 + 1) + 10 = 58. The pitch class is not
// wrapped: "cb4" gives 60 - 1 = 59, just below c4.
float pitchOf(const std::string& name) {
    if (name.size() < 2) throw std::invalid_argument("not a note name: " + name);
    int pc = pitchClassOf(name[0]);
    size_t i = 1;
    if (name[i] == '#') {
        ++pc;
        ++i;
    } else if (name[i] == 'b' && i + 1 < name.size()) {
        --pc;
        ++i;
    }
    int octave = std::stoi(name.substr(i));
    return float(12 * (octave + 1) + pc);
}

Chord chordOf(const std::string& symbol) {
    if (symbol.empty()) throw std::invalid_argument("empty chord symbol");
    Chord chord;
    chord.root = pitchClassOf(symbol[0]);
    size_t i = 1;
    if (i < symbol.size() && (symbol[i] == '#' || symbol[i] == 'b')) {
        chord.root += symbol[i] == '#' ? 1 : -1;
        ++i;
    }
    // Brings the root back into 0..11 after an accidental: "Cb" goes from -1 to 11, "B#" from 12
    // to 0.
    chord.root = (chord.root + 12) % 12;
    std::string quality = symbol.substr(i);
    if (quality == "") chord.intervals = {0, 4, 7};
    else if (quality == "m") chord.intervals = {0, 3, 7};
    else if (quality == "maj7") chord.intervals = {0, 4, 7, 11};
    else if (quality == "m7") chord.intervals = {0, 3, 7, 10};
    else if (quality == "7") chord.intervals = {0, 4, 7, 10};
    else if (quality == "sus4") chord.intervals = {0, 5, 7};
    else if (quality == "sus2") chord.intervals = {0, 2, 7};
    else if (quality == "add9") chord.intervals = {0, 4, 7, 14};
    else if (quality == "madd9") chord.intervals = {0, 3, 7, 14};
    else throw std::invalid_argument("unknown chord quality: " + symbol);
    return chord;
}

Progression progression(const std::string& text) {
    Progression p;
    for (const std::string& token : tokensOf(text)) {
        size_t colon = token.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("chord without length: " + token);
        p.push_back({chordOf(token.substr(0, colon)), std::stod(token.substr(colon + 1))});
    }
    return p;
}

double lengthOf(const Progression& p) {
    double total = 0.0;
    for (const ChordSpan& span : p) total += span.beats;
    return total;
}

// The result refers into `p`, so the progression must outlive it. With "Am:8 F:8 C:8 G:8" an
// offset of 42 wraps to 10, passes Am's 8 beats and lands on F with 2 left over.
const Chord& chordAt(const Progression& p, double offset) {
    assert(!p.empty() && "a progression needs at least one chord");
    double length = lengthOf(p);
    double t = std::fmod(offset, length);
    if (t < 0) t += length;
    for (const ChordSpan& span : p) {
        // The margin gives a beat that rounding left a hair before a border to the chord that
        // starts there.
        if (t < span.beats - 1e-9) return span.chord;
        t -= span.beats;
    }
    // Reached when `t` lies within the margin of the progression's end.
    return p.back().chord;
}

// Each tone is moved on its own to the nearest place at or above `low`, so chords come out
// inverted. Am from 52 (e3) gives 57, 60 and 52, sorted to 52, 57, 60; arpeggio relies on that
// order for its indices.
std::vector<float> voicing(const Chord& chord, float low) {
    std::vector<float> tones;
    int lowPc = int(low) % 12;
    for (int interval : chord.intervals) {
        int pc = (chord.root + interval) % 12;
        tones.push_back(low + float((pc - lowPc + 12) % 12) + (interval >= 12 ? 12.0f : 0.0f));
    }
    std::sort(tones.begin(), tones.end());
    return tones;
}

float rootOf(const Chord& chord, float low) {
    int lowPc = int(low) % 12;
    return low + float((chord.root - lowPc + 12) % 12);
}

float stepVelocity(char step) {
    switch (step) {
        case 'X': return 1.0f;
        case 'x': return 0.8f;
        case 'O': return 0.8f;
        case 'o': return 0.55f;
        case 'g': return 0.3f;
    }
    // A character not listed above counts as a rest, but still takes up its step.
    return 0.0f;
}

void rhythm(Track& track, double from, double to, const std::string& pattern, double stepBeats,
            float pitch, float velocity, double noteBeats) {
    const std::string steps = stepsOf(pattern);
    if (steps.empty()) return;
    if (noteBeats <= 0.0) noteBeats = stepBeats;
    for (size_t i = 0;; ++i) {
        // Multiplying from the start, rather than adding step by step, keeps rounding errors from
        // piling up over a long range.
        double beat = from + double(i) * stepBeats;
        if (beat >= to - 1e-9) break;
        float v = stepVelocity(steps[i % steps.size()]);
        if (v > 0.0f) track.notes.push_back({beat, noteBeats, pitch, v * velocity});
    }
}

double melody(Track& track, double at, const std::string& tokens, double stepBeats,
              float velocity, float transpose) {
    double beat = at;
    bool holding = false;  // the last note on the track is the one a '.' extends
    for (const std::string& token : tokensOf(tokens)) {
        if (token == ".") {
            // At half-beat steps "e5 . . d5" gives an e5 of 1.5 beats and starts d5 right after
            // it. Without a held note, after a rest or at the start, '.' only passes time, so an
            // earlier call's last note is left alone.
            if (holding) track.notes.back().length += stepBeats;
        } else if (token == "-") {
            holding = false;
        } else {
            track.notes.push_back({beat, stepBeats, pitchOf(token) + transpose, velocity});
            holding = true;
        }
        beat += stepBeats;
    }
    return beat;
}

void chords(Track& track, double from, double to, const Progression& p, float low,
            float velocity, double gap) {
    double beat = from;
    size_t index = 0;
    while (beat < to - 1e-9) {
        const ChordSpan& span = p[index % p.size()];
        // Cuts the last chord at `to` when its span would run past it.
        double length = std::min(span.beats, to - beat);
        // The floor of 0.05 beats keeps a chord audible when `gap` is as long as its span.
        for (float tone : voicing(span.chord, low))
            track.notes.push_back({beat, std::max(0.05, length - gap), tone, velocity});
        beat += span.beats;
        ++index;
    }
}

void stabs(Track& track, double from, const Progression& p, const std::vector<double>& beats,
           float low, double noteBeats, float velocity) {
    // `b` counts from the start of the progression, so it selects the chord as it is; `from` is
    // added only to place the note.
    for (double b : beats)
        for (float tone : voicing(chordAt(p, b), low))
            track.notes.push_back({from + b, noteBeats, tone, velocity});
}

void arpeggio(Track& track, double from, double to, const Progression& p, float low,
              const std::string& order, double stepBeats, double noteBeats, float velocity) {
    const std::vector<std::string> indices = tokensOf(order);
    if (indices.empty()) return;
    for (size_t i = 0;; ++i) {
        double beat = from + double(i) * stepBeats;
        if (beat >= to - 1e-9) break;
        const std::string& token = indices[i % indices.size()];
        // A rest still uses up its step, because the loop counter moves on.
        if (token == "-") continue;
        // The chord is looked up again on each sounding step, so the figure runs on across chord
        // changes without restarting.
        std::vector<float> tones = voicing(chordAt(p, beat - from), low);
        int k = std::stoi(token);
        int n = int(tones.size());
        // Index 4 on a three-note chord is tone 4 % 3 = 1, raised by 4 / 3 = 1 octave.
        float pitch = tones[size_t(k % n)] + 12.0f * float(k / n);
        track.notes.push_back({beat, noteBeats, pitch, velocity});
    }
}

void bassline(Track& track, double from, double to, const Progression& p, float low,
              const std::string& pattern, double stepBeats, double noteBeats, float velocity) {
    const std::string steps = stepsOf(pattern);
    if (steps.empty()) return;
    for (size_t i = 0;; ++i) {
        double beat = from + double(i) * stepBeats;
        if (beat >= to - 1e-9) break;
        char step = steps[i % steps.size()];
        float v = stepVelocity(step);
        if (v <= 0.0f) continue;
        // 'O' has the same velocity as 'x', so only the octave sets the two apart.
        float root = rootOf(chordAt(p, beat - from), low) + (step == 'O' ? 12.0f : 0.0f);
        track.notes.push_back({beat, noteBeats, root, v * velocity});
    }
}

}  // namespace synth
