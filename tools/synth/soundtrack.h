// The demo's soundtrack: an original track in A minor at 138 BPM, arranged to the show's
// sections so the pictures land on the music.
#pragma once
#include "synth/synth.h"

namespace synth {

// Section starts, in beats.
namespace section {
constexpr double INTRO = 0;       // dark pads; the flicker sound ticks over it
constexpr double BUILD = 48;      // riser, snare roll, opening filter
constexpr double DROP = 64;       // full beat as the flying shapes start
constexpr double SETTLE = 72;     // the groove carries on without the drop's stabs
constexpr double BREAK = 128;     // picture tiles: a hit every two beats, 128 .. 142
constexpr double SAUCER = 144;    // the saucer's theme, a dash every four beats
constexpr double MAIN = 176;      // main theme, accents every eight beats
constexpr double HALFTIME = 240;  // breathing, half-time
constexpr double VARIATION = 272; // bubbling particles
constexpr double MAIN2 = 304;     // main theme again, fuller, pulsing every four beats
constexpr double FINALE = 368;    // noise and grain, thinning out
constexpr double SILENCE = 396;   // silent from here to the end
constexpr double END = 404;       // length of the track
}  // namespace section

constexpr double SOUNDTRACK_BPM = 138.0;

Song buildSoundtrack();

}  // namespace synth
