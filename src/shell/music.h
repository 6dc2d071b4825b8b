// The music stream (the demo's only clock), the beat conversion, and the flicker sound
// that a second thread switches by a fixed irregular table during the first 80 beats.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/mixer.h"

extern AudioHandle MusicStream;      // initially (uint32_t)-1
extern AudioHandle FlickerChannel;
extern int32_t BeatOffset;          // sample frames added before conversion (latency)
extern std::atomic<bool> FlickerOn;  // written by the flicker thread, read by the opening scene

struct FlickerTrackRecord {
    float* times;  // 4096 ascending switch times in track units (1 unit = 5 beats)
    float period;  // length of one pass through the table
    int wraps;     // completed passes
};
constexpr int FLICKER_TRACK_SIZE = 4096;
extern FlickerTrackRecord* FlickerTrack;
extern int FlickerIndex;

// Beats per sample frame: 138 beats per minute at 44,100 frames per second.
constexpr double BEATS_PER_FRAME = 0.00005215419501133787;

// Beats of a 64-bit byte position of 16-bit stereo at 44.1 kHz (138 BPM), BeatOffset added.
float BeatFromPosition(uint64_t bytePosition);
// The current beat of the music stream.
float BeatTime();
// The stream frame at which BeatFromPosition reads `beat` (nearest frame, BeatOffset
// taken off, 0 at the least).
uint32_t MusicFrameOfBeat(double beat);

// Opens the audio device, the music and the flicker sample; null or the failure's text
// (for a file that fails, a line on stderr names it and the cause).
const char* StartAudio();

// The music loops: a run that went past its end would see the beat start again and
// never reach its last beat. The real-time show ends at the first position past beat
// 400, so its music must last a beat longer, that no frame can step over the end.
constexpr double SHOW_MUSIC_BEATS = 401.0;
// After a successful StartAudio: null when the music reaches `lastBeat` (SHOW_MUSIC_BEATS
// for the show, the last beat of a capture), else the input error's text, with a line on
// stderr giving the music's length in beats.
const char* CheckMusicLength(double lastBeat);

// Built from RandomTable entries 1111..5206; RandomTable must be filled.
FlickerTrackRecord* createFlickerTrack();

// One step of the flicker logic at `beat`: advances FlickerIndex, switches the channel and
// sets its volume, updates FlickerOn.
void flickerStep(float beat);
// What the picture shows of the flicker where its steps run ahead of what is heard (the
// browser steps it as its sound is mixed, up to seconds before that sound plays): each
// step's switch is kept with its beat, and a frame shows the newest switch whose beat is
// not past its own, so the stars flash with the neon as it is heard. Where the steps
// follow the heard music (a thread, a capture) nothing is kept and FlickerOn is shown.
struct FlickerShownRing {
    static constexpr int SIZE = 512;  // more than the steps of the browser's 3 s queue (150)
    float beats[SIZE];
    bool states[SIZE];
    int first = 0, count = 0;  // the switches not yet shown, oldest first
    bool shown = false;         // the state the last frame showed
};
// Keeps a step's switch; the oldest is dropped when the ring is full.
void keepFlickerSwitch(FlickerShownRing* ring, float beat, bool on);
// The state a frame at `beat` shows: the newest kept switch at or before `beat` (the
// switches up to it are used up), else the state shown last. Frames ask in beat order.
bool flickerShownAt(FlickerShownRing* ring, float beat);
// For the opening scene: whether the stars flash at `beat` (FlickerOn where no switch was
// ever kept).
bool FlickerShownAt(float beat);

// Pausing and seeking real-time play. A pause ramps the music (and the flicker sound,
// when it is on) to silence over PAUSE_RAMP_MS, so that it stops at once without a click,
// and holds the flicker's steps; the position stays. A resume plays both on from there at
// full volume. A seek moves the music to `musicFrame` (the output mixes from there at its
// next update; the decoding ahead restarts there) and the flicker's walk through its
// table starts again, so that its next step finds the switch of the new beat.
constexpr uint32_t PAUSE_RAMP_MS = 10;
void pauseShowSound();
void resumeShowSound();
void seekShowSound(uint32_t musicFrame);
// Whether the sound is paused, and the beat it resumes at (where it was paused, or where
// a seek during the pause went). An output that holds seconds of mix goes on playing them
// at no volume during the pause, so BeatTime runs on there; this is the show's beat.
bool ShowSoundPaused();
float PausedBeat();

// A capture from music frame `fromFrame` steps the flicker every FLICKER_PERIOD_FRAMES of
// music, at the places a capture from 0 does: how many frames of the flicker sound it
// has played by music frame `toFrame` (where its loop stands then, before the wrap).
uint64_t flickerPlayedFrames(uint64_t fromFrame, uint64_t toFrame);

// The flicker thread's tick: flickerStep on the music's current beat. It runs every
// FLICKER_PERIOD_MS (platform::createSuspendedTicker).
constexpr uint32_t FLICKER_PERIOD_MS = 20;
void FlickerTick(void* unused);
// The flicker thread's period as frames of music (20 ms), for clocks that step the
// flicker logic themselves.
constexpr uint32_t FLICKER_PERIOD_FRAMES = 882;
