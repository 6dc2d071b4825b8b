#include "shell/music.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/audio_output.h"
#include "platform/platform.h"
#include "shell/aligned.h"

AudioHandle MusicStream = static_cast<AudioHandle>(-1);
AudioHandle FlickerChannel = 0;
int32_t BeatOffset = 0;
std::atomic<bool> FlickerOn{false};
FlickerTrackRecord* FlickerTrack = nullptr;
int FlickerIndex = 0;

namespace {
FlickerShownRing FlickerShown;  // used only where the steps run ahead of the sound heard
bool FlickerKept = false;
// The flicker thread's steps and the main thread's pause, resume and seek take turns.
std::mutex FlickerLock;
bool FlickerHeld = false;  // paused: the steps change nothing
// Where the music was heard when it was paused: the output still plays what it had been
// handed (up to an update of the sound card) and the ramp, and the resume starts here
// again, in step with the picture that stopped here.
uint64_t PausedPosition = 0;

// The flicker sound's volume at `beat` while it is on.
int flickerVolume(float beat) {
    return beat < 80.0f ? static_cast<int>((1.0f - beat * 0.0125f) * 100.0f) : 0;
}

// After a seek or a resume, the switches kept from the steps mixed ahead belong to sound
// that was dropped: the frames show the state just stepped to until the next step.
void forgetFlickerSwitches() {
    FlickerShown.first = FlickerShown.count = 0;
    FlickerShown.shown = FlickerOn;
}

void stepFlicker(float beat);
bool walkFlickerTable(const FlickerTrackRecord& track, float beat, int* index, int* wraps);

const char* const INPUT_ERROR = "Some error occured - probably with the input file :)";

// The message box keeps its one text for every input file; this line says which file
// failed and why.
void reportInputFile(const char* path, const char* cause) {
    std::fprintf(stderr, "vornikel: %s: %s\n", path, cause);
    std::fflush(stderr);
}
}  // namespace

float BeatFromPosition(uint64_t bytePosition) {
    uint32_t frames = static_cast<uint32_t>(bytePosition >> 2);
    int32_t sum = static_cast<int32_t>(frames + static_cast<uint32_t>(BeatOffset));
    return static_cast<float>(static_cast<double>(sum) * BEATS_PER_FRAME);
}

uint32_t MusicFrameOfBeat(double beat) {
    double frame = std::floor(beat / BEATS_PER_FRAME + 0.5) - static_cast<double>(BeatOffset);
    if (!(frame > 0.0)) return 0;
    if (frame > 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(frame);
}

float BeatTime() { return BeatFromPosition(BASS_ChannelGetPosition(MusicStream)); }

const char* StartAudio() {
    if ((BASS_GetVersion() >> 16) != 0x0203) return "An incorrect version of BASS was loaded";
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) return "Can't initialize device";
    AudioHandle stream = BASS_StreamCreateFile(false, "zene.ogg", 0, 0, BASS_SAMPLE_LOOP);
    if (!stream) {
        reportInputFile("zene.ogg", audioLoadError());
        return INPUT_ERROR;
    }
    char samplePath[64];
    std::snprintf(samplePath, sizeof samplePath, "%sneon.wav", platform::dataDirectory());
    AudioHandle sample = BASS_SampleLoad(false, samplePath, 0, 0, 1, BASS_SAMPLE_LOOP);
    if (!sample) {
        reportInputFile(samplePath, audioLoadError());
        return INPUT_ERROR;
    }
    FlickerChannel = BASS_SampleGetChannel(sample, true);
    MusicStream = stream;
    uint32_t period = BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD);
    BeatOffset = static_cast<int32_t>(period * 44100 * 0.001 * 0.5);
    return nullptr;
}

const char* CheckMusicLength(double lastBeat) {
    uint64_t bytes = BASS_ChannelGetLength(MusicStream);
    if (bytes == ~static_cast<uint64_t>(0)) return nullptr;  // no music: StartAudio has reported it
    uint64_t frames = bytes / 4;
    // The stream frame of lastBeat with no offset: the nearest one, as a capture counts.
    uint64_t needed = static_cast<uint64_t>(std::floor(lastBeat / BEATS_PER_FRAME + 0.5));
    if (frames >= needed) return nullptr;
    char cause[160];
    std::snprintf(cause, sizeof cause, "the music lasts %.2f beats, this run needs %.2f",
                  static_cast<double>(frames) * BEATS_PER_FRAME, lastBeat);
    reportInputFile("zene.ogg", cause);
    return INPUT_ERROR;
}

FlickerTrackRecord* createFlickerTrack() {
    FlickerTrackRecord* track = new FlickerTrackRecord{};
    track->times = static_cast<float*>(AllocAligned(32, FLICKER_TRACK_SIZE * sizeof(float)));
    track->wraps = 0;
    float acc = 0.0f;
    for (int j = 0; j < FLICKER_TRACK_SIZE; ++j) {
        if (track->times) track->times[j] = acc;
        float weight = (j & 1) ? 0.75f : 0.25f;
        acc = acc + weight * RandomTable[1111 + j];
    }
    track->period = acc;
    return track;
}

void flickerStep(float beat) {
    std::lock_guard<std::mutex> hold(FlickerLock);
    if (!FlickerHeld) stepFlicker(beat);
}

void pauseShowSound() {
    std::lock_guard<std::mutex> hold(FlickerLock);
    FlickerHeld = true;
    PausedPosition = BASS_ChannelGetPosition(MusicStream);
    BASS_ChannelSlideAttributes(MusicStream, -1, -2, -101, PAUSE_RAMP_MS);
    if (FlickerOn) {
        BASS_ChannelSlideAttributes(FlickerChannel, -1, -2, -101, PAUSE_RAMP_MS);
        FlickerOn = false;  // stopped by its ramp: the step at the resume plays it again
    }
}

void resumeShowSound() {
    std::lock_guard<std::mutex> hold(FlickerLock);
    FlickerHeld = false;
    // What the output still held at the pause (heard through the ramp at no volume): the
    // music is heard again from where it was paused, and the flicker's walk, which the
    // steps mixed ahead had taken on, starts again to find the switch of that beat.
    if (platform::dropQueuedOutput()) {
        FlickerIndex = 0;
        if (FlickerTrack) FlickerTrack->wraps = 0;
    }
    BASS_ChannelSetPosition(MusicStream, PausedPosition);
    BASS_ChannelSetAttributes(MusicStream, -1, 100, -101);
    BASS_ChannelPlay(MusicStream, false);
    stepFlicker(BeatTime());
    forgetFlickerSwitches();
}

bool ShowSoundPaused() { return FlickerHeld; }
float PausedBeat() { return BeatFromPosition(PausedPosition); }

void seekShowSound(uint32_t musicFrame) {
    std::lock_guard<std::mutex> hold(FlickerLock);
    platform::dropQueuedOutput();  // what was mixed ahead from the old beat
    BASS_ChannelSetPosition(MusicStream, static_cast<uint64_t>(musicFrame) * 4);
    PausedPosition = static_cast<uint64_t>(musicFrame) * 4;
    FlickerIndex = 0;
    if (FlickerTrack) FlickerTrack->wraps = 0;
    if (!FlickerHeld) stepFlicker(BeatTime());
    forgetFlickerSwitches();
}

void keepFlickerSwitch(FlickerShownRing* ring, float beat, bool on) {
    if (ring->count == FlickerShownRing::SIZE) {
        ring->shown = ring->states[ring->first];
        ring->first = (ring->first + 1) % FlickerShownRing::SIZE;
        --ring->count;
    }
    const int at = (ring->first + ring->count) % FlickerShownRing::SIZE;
    ring->beats[at] = beat;
    ring->states[at] = on;
    ++ring->count;
}

bool flickerShownAt(FlickerShownRing* ring, float beat) {
    while (ring->count > 0 && !(ring->beats[ring->first] > beat)) {
        ring->shown = ring->states[ring->first];
        ring->first = (ring->first + 1) % FlickerShownRing::SIZE;
        --ring->count;
    }
    return ring->shown;
}

bool FlickerShownAt(float beat) {
    if (!FlickerKept) return FlickerOn;
    return flickerShownAt(&FlickerShown, beat);
}

namespace {
// Walks the table from *index (after *wraps passes) to the switch of `beat`; true when
// the flicker is on there.
bool walkFlickerTable(const FlickerTrackRecord& track, float beat, int* index, int* wraps) {
    float t = beat * 0.2f - track.period * static_cast<float>(*wraps);
    int i = *index;
    for (;;) {
        if (i >= FLICKER_TRACK_SIZE) {
            *wraps += 1;
            i = 0;
            t -= track.period;
        }
        if (!(t > track.times[i])) break;
        ++i;
    }
    *index = i;
    return (i & 1) && beat < 80.0f;
}

void stepFlicker(float beat) {
    FlickerTrackRecord* track = FlickerTrack;
    if (!track || !track->times) return;
    bool on = walkFlickerTable(*track, beat, &FlickerIndex, &track->wraps);
    const int volume = flickerVolume(beat);
    const bool wasOn = FlickerOn;
    if (wasOn && !on) BASS_ChannelPause(FlickerChannel);
    if (!wasOn && on) BASS_ChannelPlay(FlickerChannel, false);
    if (on) BASS_ChannelSetAttributes(FlickerChannel, -1, volume, -101);
    FlickerOn = on;
    if (platform::mixingAhead()) {
        keepFlickerSwitch(&FlickerShown, beat, on);
        FlickerKept = true;
    }
}
}  // namespace

void FlickerTick(void*) { flickerStep(BeatTime()); }

uint64_t flickerPlayedFrames(uint64_t fromFrame, uint64_t toFrame) {
    const FlickerTrackRecord* track = FlickerTrack;
    if (!track || !track->times) return 0;
    int index = 0, wraps = 0;
    uint64_t played = 0;
    uint64_t step = fromFrame - fromFrame % FLICKER_PERIOD_FRAMES;
    for (uint64_t at = fromFrame; at < toFrame; step += FLICKER_PERIOD_FRAMES) {
        const bool on = walkFlickerTable(*track, BeatFromPosition(step * 4), &index, &wraps);
        const uint64_t next = step + FLICKER_PERIOD_FRAMES < toFrame ? step + FLICKER_PERIOD_FRAMES : toFrame;
        if (on) played += next - at;
        at = next;
    }
    return played;
}
