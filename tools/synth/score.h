// Score notation: note names, chord symbols, chord progressions, and writers that turn
// short pattern strings into notes on a track, so the arrangement reads like a score.
//
//   rhythm(kick, 64, 128, "x--- x--- x--- x---", 0.25, KICK_PITCH);
//   melody(lead, 176, "e5 . . d5 . . c5 . | d5 . . e5 . . . .", 0.5);
//   chords(pad, 176, 240, progression("Am:8 F:8 C:8 G:8"), pitchOf("a3"), 0.8f);
#pragma once
#include <string>
#include <vector>

#include "synth/synth.h"

namespace synth {

// MIDI pitch of a note name: letter, optional '#' or 'b', octave ("c4" = 60, "a#3", "bb2").
float pitchOf(const std::string& name);

// A chord: root pitch class (0 = C) and intervals in semitones above the root.
struct Chord {
    int root = 0;
    std::vector<int> intervals;
};
// "Am", "F", "Bb", "Fmaj7", "Dm7", "Em7", "E7", "Esus4", "Asus2", "Cadd9".
Chord chordOf(const std::string& symbol);

struct ChordSpan {
    Chord chord;
    double beats;
};
using Progression = std::vector<ChordSpan>;
// "Am:8 F:8 C:4 G:4": symbols with their lengths in beats.
Progression progression(const std::string& text);
double lengthOf(const Progression& p);
// The chord that sounds `offset` beats after the progression starts; the progression
// repeats after its length.
const Chord& chordAt(const Progression& p, double offset);
// The chord's tones, ascending. A tone less than an octave above the root is placed in
// [low, low + 12); one an octave or more above it (the ninth of add9 and madd9) keeps
// its octave: its place in [low, low + 12) raised by 12, so in [low + 12, low + 24).
std::vector<float> voicing(const Chord& chord, float low);
// The chord's root in [low, low + 12).
float rootOf(const Chord& chord, float low);

// Velocity of a pattern step: 'X' accent, 'x' normal, 'o' soft, 'g' ghost; 0 for a rest
// ('-'). Spaces and '|' are not steps.
float stepVelocity(char step);

// Plays `pitch` on every sounding step of `steps` (one character a step of `stepBeats`),
// repeating the pattern from `from` until `to`. Notes last `noteBeats` (default one step).
void rhythm(Track& track, double from, double to, const std::string& steps, double stepBeats,
            float pitch, float velocity = 1.0f, double noteBeats = 0.0);

// Writes a melody from `at`: whitespace-separated tokens, each one step of `stepBeats`:
// a note name starts a note, '.' holds the previous note one more step, '-' rests, '|' is a
// bar line (no step). Returns the beat after the last step.
double melody(Track& track, double at, const std::string& tokens, double stepBeats,
              float velocity = 1.0f, float transpose = 0.0f);

// Holds each chord of the progression (repeating) from `from` until `to`, voiced upward
// from `low`; `gap` beats of silence end each chord so the next attacks cleanly.
void chords(Track& track, double from, double to, const Progression& p, float low,
            float velocity, double gap = 0.0);

// Chord stabs at the listed beats (relative to `from`, where the progression starts).
void stabs(Track& track, double from, const Progression& p, const std::vector<double>& beats,
           float low, double noteBeats, float velocity);

// Arpeggio over the progression: `order` lists chord-tone indices (0 = lowest tone at or
// above `low`; indices past the chord's size climb by octaves), one a step, repeating.
void arpeggio(Track& track, double from, double to, const Progression& p, float low,
              const std::string& order, double stepBeats, double noteBeats, float velocity);

// Bass: the chord root nearest above `low` on each sounding step of `steps`; a step 'O'
// plays the root an octave higher.
void bassline(Track& track, double from, double to, const Progression& p, float low,
              const std::string& steps, double stepBeats, double noteBeats,
              float velocity = 1.0f);

}  // namespace synth
