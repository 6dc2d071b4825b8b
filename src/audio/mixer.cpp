// The mixer behind mixer.h: sounds, channels that play them, a mixer, and the three
// outputs (the platform's sound card, a silent real-time clock, an offline clock).
//
// Sections: channel state and mixing; the heard-position clock; outputs; the calls.
//
// Every piece of state is guarded by one mutex; the sound card's callback takes it too.
// The music's decoder runs on a worker of its own, outside that mutex (music_buffer.h).
// Mixing is integer arithmetic and decoding gives the same samples whoever runs it, so
// the offline output is the same on every run.
#include "audio/mixer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "audio/music_buffer.h"
#include "platform/audio_output.h"

namespace {

using audio::MIX_RATE;
using audio::MusicBuffer;

constexpr uint32_t MIX_BLOCK_FRAMES = 4096;      // frames mixed per pass of the accumulator
constexpr uint64_t BAD_POSITION = ~static_cast<uint64_t>(0);

// ---- Channel state and mixing ---------------------------------------------------------

struct Sound {
    std::vector<int16_t> pcm;  // a sample: interleaved stereo at MIX_RATE
    std::unique_ptr<MusicBuffer> music;  // a stream: decoded as it plays
    uint32_t frames;
    bool loop;
};

enum class PlayState { Stopped, Playing, Paused };

struct Channel {
    AudioHandle handle;
    AudioHandle sample;  // the sample it plays, 0 for a stream
    std::shared_ptr<const Sound> sound;
    PlayState state = PlayState::Stopped;
    bool ended = false;   // played to the end of a sound that does not loop
    uint32_t cursor = 0;  // next frame to mix
    int volume = 100;     // 0..100

    bool sliding = false;
    bool stopAfterSlide = false;
    int slideFrom = 0, slideTo = 0;
    uint32_t slideLength = 0, slideDone = 0;  // output frames
    uint64_t slideStartCounter = 0;
    // A slide to silence that the output fades as heard (platform::fadeHeardOutput): the
    // channel counts as sliding until the output has played the fade's end.
    bool outputFade = false;

    // The heard position: frames mixed since the position was last set (from
    // baseCursor), and the two latest updates of the sound card, as counts of that.
    uint32_t baseCursor = 0;
    uint64_t mixedCount = 0;
    uint64_t heardChunkStart = 0;  // the update now being heard
    uint32_t heardChunkFrames = 0;
    uint64_t queuedChunkStart = 0;  // the update handed over last
    uint32_t queuedChunkFrames = 0;
    uint64_t lastHeard = 0;  // keeps the reported position monotonic

    // Outputs that tell their heard frame (platform::heardOutputFrames): the latest updates,
    // each as the output frame it started at and the channel's frames mixed into it.
    struct Update {
        uint64_t outputStart;
        uint64_t mixedStart;
        uint32_t mixedFrames;
    };
    static constexpr int UPDATE_HISTORY = 16;
    Update updates[UPDATE_HISTORY];
    uint32_t updateCount = 0;  // updates recorded since the position was set

    std::vector<int16_t> musicFrames;  // a stream's frames being mixed, MIX_BLOCK_FRAMES
};

struct SampleRecord {
    AudioHandle handle;
    std::shared_ptr<const Sound> sound;
    uint32_t maxPlaybacks;
    std::vector<AudioHandle> channels;
};

struct AudioLayer {
    std::mutex lock;
    AudioOutput output = AudioOutput::Device;
    bool open = false;
    bool deviceOpen = false;
    bool playingTold = false;  // what platform::setOutputPlaying was last told
    uint32_t updatePeriodMs = 0;
    std::vector<std::unique_ptr<Channel>> channels;  // streams and sample channels
    std::vector<SampleRecord> samples;
    AudioHandle nextHandle = 1;
    int32_t accumulator[MIX_BLOCK_FRAMES * 2];

    uint64_t counterFrequency = 1;
    uint64_t lastCallbackCounter = 0;  // Device: when the latest update was handed over
    uint64_t outputFrames = 0;         // Device: frames handed to the output so far
    uint64_t clockStartCounter = 0;    // Silent: the clock's origin
    uint64_t clockFrames = 0;          // Silent: frames the clock has advanced
};

thread_local std::string loadError;  // what audioLoadError reports

AudioLayer& layer() {
    static AudioLayer instance;
    return instance;
}

Channel* findChannel(AudioLayer& a, AudioHandle handle) {
    for (auto& c : a.channels)
        if (c->handle == handle) return c.get();
    return nullptr;
}

SampleRecord* findSample(AudioLayer& a, AudioHandle handle) {
    for (auto& s : a.samples)
        if (s.handle == handle) return &s;
    return nullptr;
}

// Gain in 1/65536 steps at `done` frames into the slide (or the plain volume).
int64_t gainAt(const Channel& c, uint32_t done) {
    if (!c.sliding) return static_cast<int64_t>(c.volume) * 65536 / 100;
    int64_t length = c.slideLength;
    int64_t level = static_cast<int64_t>(c.slideFrom) * length + static_cast<int64_t>(c.slideTo - c.slideFrom) * done;
    return level * 65536 / (100 * length);
}

void finishSlide(Channel& c) {
    c.volume = c.slideTo;
    c.sliding = false;
    if (c.stopAfterSlide && c.state != PlayState::Stopped) c.state = PlayState::Stopped;
}

// Advances one channel by `frames` output frames: the play cursor moves while it plays,
// a slide moves in any state. Adds the sound into `accumulator` when it is not null.
void advanceChannel(Channel& c, uint32_t frames, int32_t* accumulator) {
    uint32_t offset = 0;
    while (offset < frames && (c.state == PlayState::Playing || c.sliding)) {
        if (c.state == PlayState::Playing && c.cursor >= c.sound->frames) {
            // Set to the very end: a looping sound goes on from its start.
            if (c.sound->loop) {
                c.cursor = 0;
            } else {
                c.state = PlayState::Stopped;
                c.ended = true;
                continue;
            }
        }
        uint32_t segment = frames - offset;
        if (c.sliding) segment = std::min(segment, c.slideLength - c.slideDone);
        const bool playing = c.state == PlayState::Playing;
        if (playing) segment = std::min(segment, c.sound->frames - c.cursor);
        if (playing && accumulator) {
            const int16_t* source = c.sound->pcm.data() + 2 * static_cast<size_t>(c.cursor);
            if (c.sound->music) {
                c.sound->music->read(c.cursor, segment, c.musicFrames.data());
                source = c.musicFrames.data();
            }
            int32_t* target = accumulator + 2 * static_cast<size_t>(offset);
            if (!c.sliding && c.volume == 100) {
                for (uint32_t f = 0; f < 2 * segment; ++f) target[f] += source[f];
            } else {
                for (uint32_t f = 0; f < segment; ++f) {
                    int64_t gain = gainAt(c, c.sliding ? c.slideDone + f : 0);
                    target[2 * f] += static_cast<int32_t>(source[2 * f] * gain / 65536);
                    target[2 * f + 1] += static_cast<int32_t>(source[2 * f + 1] * gain / 65536);
                }
            }
        }
        if (playing) {
            c.cursor += segment;
            c.mixedCount += segment;
            if (c.cursor == c.sound->frames) {
                if (c.sound->loop) {
                    c.cursor = 0;
                } else {
                    c.state = PlayState::Stopped;
                    c.ended = true;
                }
            }
        }
        if (c.sliding) {
            c.slideDone += segment;
            if (c.slideDone == c.slideLength) finishSlide(c);
        }
        offset += segment;
    }
}

// Advances every channel by `frames` and, when `mix` is not null, writes their clipped
// sum there as interleaved 16-bit stereo.
void advanceAll(AudioLayer& a, uint32_t frames, int16_t* mix) {
    while (frames > 0) {
        uint32_t block = std::min(frames, MIX_BLOCK_FRAMES);
        int32_t* accumulator = mix ? a.accumulator : nullptr;
        if (accumulator) std::fill(accumulator, accumulator + 2 * block, 0);
        for (auto& c : a.channels) advanceChannel(*c, block, accumulator);
        if (mix) {
            for (uint32_t i = 0; i < 2 * block; ++i)
                mix[i] = static_cast<int16_t>(std::clamp(a.accumulator[i], -32768, 32767));
            mix += 2 * block;
        }
        frames -= block;
    }
}

void setCursor(Channel& c, uint32_t frame) {
    c.cursor = c.sound->loop ? frame % c.sound->frames : std::min(frame, c.sound->frames);
    if (c.sound->music) c.sound->music->restartAt(c.cursor);
    c.ended = false;
    c.baseCursor = c.cursor;
    c.mixedCount = 0;
    c.heardChunkStart = c.queuedChunkStart = 0;
    c.heardChunkFrames = c.queuedChunkFrames = 0;
    c.lastHeard = 0;
    c.updateCount = 0;
}

// ---- The heard-position clock -----------------------------------------------------------

// Silent output: brings every channel up to the real-time clock.
void catchUpSilentClock(AudioLayer& a) {
    if (!a.open || a.output != AudioOutput::Silent) return;
    uint64_t ticks = platform::counterNow() - a.clockStartCounter;
    uint64_t target = static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * MIX_RATE / a.counterFrequency);
    while (target > a.clockFrames) {
        uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(target - a.clockFrames, 1u << 30));
        advanceAll(a, step, nullptr);
        a.clockFrames += step;
    }
}

// Frames of the channel heard so far since its position was set. On the sound card, the
// update handed over before the latest one is playing now: it advances with the
// high-resolution clock from the latest callback and stops at its own end.
uint64_t heardFrames(AudioLayer& a, Channel& c) {
    if (a.output != AudioOutput::Device) return c.mixedCount;
    uint64_t heardOutput = 0;
    if (platform::heardOutputFrames(&heardOutput)) {
        // A ticker stepping between pieces of the mix reads where the next piece starts;
        // the clock of what is heard stays where it was.
        if (platform::mixingAhead()) return std::max(c.lastHeard, c.mixedCount);
        // The newest update that had started to play by the heard output frame.
        for (uint32_t back = 0; back < c.updateCount && back < Channel::UPDATE_HISTORY; ++back) {
            const Channel::Update& u = c.updates[(c.updateCount - 1 - back) % Channel::UPDATE_HISTORY];
            if (u.outputStart > heardOutput) continue;
            uint64_t heard = u.mixedStart + std::min<uint64_t>(heardOutput - u.outputStart, u.mixedFrames);
            c.lastHeard = std::max(c.lastHeard, heard);
            break;
        }
        return c.lastHeard;
    }
    uint64_t elapsed = platform::counterNow() - a.lastCallbackCounter;
    uint64_t elapsedFrames = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * MIX_RATE / a.counterFrequency);
    uint64_t heard = c.heardChunkStart + std::min<uint64_t>(elapsedFrames, c.heardChunkFrames);
    c.lastHeard = std::max(c.lastHeard, heard);
    return c.lastHeard;
}

uint32_t heardCursor(AudioLayer& a, Channel& c) {
    uint64_t at = c.baseCursor + heardFrames(a, c);
    if (c.sound->loop) return static_cast<uint32_t>(at % c.sound->frames);
    return static_cast<uint32_t>(std::min<uint64_t>(at, c.sound->frames));
}

// The start of every call on one channel: holds the layer's lock until the call returns,
// brings the silent clock up to date and finds the channel (null for an unknown handle).
struct ChannelCall {
    AudioLayer& a;
    std::lock_guard<std::mutex> hold;
    Channel* channel;
    explicit ChannelCall(AudioHandle handle) : a(layer()), hold(a.lock), channel(nullptr) {
        catchUpSilentClock(a);
        channel = findChannel(a, handle);
    }
};

// ---- Outputs ------------------------------------------------------------------------------

// Adds an update to the channel's history. One that continues the latest without changing
// its mapping of output frames to mixed frames (the latest played all its frames, or this
// one plays none) extends it instead, so that an output handing over many short pieces
// keeps as long a history as one with long blocks.
void recordUpdate(Channel& c, const Channel::Update& update) {
    if (c.updateCount > 0) {
        Channel::Update& last = c.updates[(c.updateCount - 1) % Channel::UPDATE_HISTORY];
        const bool contiguous = last.mixedStart + last.mixedFrames == update.mixedStart;
        const bool lastPlayedThrough = last.outputStart + last.mixedFrames == update.outputStart;
        if (contiguous && (lastPlayedThrough || update.mixedFrames == 0)) {
            last.mixedFrames += update.mixedFrames;
            return;
        }
    }
    c.updates[c.updateCount++ % Channel::UPDATE_HISTORY] = update;
}

// Tells the sound card's output whether any channel plays, when that changes.
void tellOutputPlaying(AudioLayer& a) {
    if (!a.deviceOpen) return;
    bool playing = false;
    for (auto& c : a.channels) playing = playing || c->state == PlayState::Playing;
    if (playing == a.playingTold) return;
    a.playingTold = playing;
    platform::setOutputPlaying(playing);
}

void deviceMix(int16_t* mix, uint32_t frames) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    for (auto& c : a.channels) {
        c->heardChunkStart = c->queuedChunkStart;
        c->heardChunkFrames = c->queuedChunkFrames;
        c->queuedChunkStart = c->mixedCount;
    }
    advanceAll(a, frames, mix);
    for (auto& c : a.channels) {
        c->queuedChunkFrames = static_cast<uint32_t>(c->mixedCount - c->queuedChunkStart);
        recordUpdate(*c, Channel::Update{a.outputFrames, c->queuedChunkStart, c->queuedChunkFrames});
    }
    a.outputFrames += frames;
    a.lastCallbackCounter = platform::counterNow();
    tellOutputPlaying(a);
}

// Called under the lock; the output's first call waits for it.
bool openDevice(AudioLayer& a) {
    a.lastCallbackCounter = platform::counterNow();
    a.outputFrames = 0;
    uint32_t blockFrames = 0;
    if (!platform::openAudioOutput(MIX_RATE, deviceMix, &blockFrames)) return false;
    a.updatePeriodMs = blockFrames * 1000u / MIX_RATE;
    a.deviceOpen = true;
    a.playingTold = false;
    return true;
}

}  // namespace

// ---- The calls ------------------------------------------------------------------------------

void audioSetOutput(AudioOutput output) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    if (!a.open) a.output = output;
}

uint32_t BASS_GetVersion() { return 0x02030000u; }

bool BASS_Init(int, uint32_t, uint32_t, void*, void*) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    if (a.open) return false;
    a.counterFrequency = platform::counterFrequency();
    a.updatePeriodMs = 0;
    if (a.output == AudioOutput::Device && !openDevice(a)) return false;
    a.clockStartCounter = platform::counterNow();
    a.clockFrames = 0;
    a.open = true;
    return true;
}

AudioHandle BASS_StreamCreateFile(bool fromMemory, const char* file, uint64_t, uint64_t, uint32_t flags) {
    loadError.clear();
    if (fromMemory || !file) {
        loadError = "bad arguments";
        return 0;
    }
    audio::MusicReader* reader = audio::openMusicReader(file, &loadError);  // outside the lock
    if (!reader) return 0;
    auto sound = std::make_shared<Sound>();
    sound->music = std::make_unique<MusicBuffer>(reader);
    sound->frames = sound->music->frames();
    sound->loop = (flags & BASS_SAMPLE_LOOP) != 0;
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    if (!a.open) {
        loadError = "the audio layer is not open";
        return 0;
    }
    auto channel = std::make_unique<Channel>();
    channel->handle = a.nextHandle++;
    channel->sample = 0;
    channel->sound = std::move(sound);
    channel->musicFrames.resize(2 * static_cast<size_t>(MIX_BLOCK_FRAMES));
    AudioHandle handle = channel->handle;
    a.channels.push_back(std::move(channel));
    return handle;
}

AudioHandle BASS_SampleLoad(bool fromMemory, const char* file, uint64_t, uint32_t, uint32_t maxPlaybacks,
                           uint32_t flags) {
    loadError.clear();
    if (fromMemory || !file || maxPlaybacks < 1) {
        loadError = "bad arguments";
        return 0;
    }
    auto sound = std::make_shared<Sound>();
    if (!audio::decodeWavFile(file, &sound->pcm, &loadError)) return 0;
    sound->frames = static_cast<uint32_t>(sound->pcm.size() / 2);
    sound->loop = (flags & BASS_SAMPLE_LOOP) != 0;
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    if (!a.open) {
        loadError = "the audio layer is not open";
        return 0;
    }
    SampleRecord sample{a.nextHandle++, std::move(sound), maxPlaybacks, {}};
    a.samples.push_back(sample);
    return sample.handle;
}

uint64_t BASS_ChannelGetLength(AudioHandle handle) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c) return BAD_POSITION;
    return static_cast<uint64_t>(c->sound->frames) * 4;
}

AudioHandle BASS_SampleGetChannel(AudioHandle handle, bool onlyNew) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    SampleRecord* sample = findSample(a, handle);
    if (!sample) return 0;
    if (sample->channels.size() >= sample->maxPlaybacks) {
        if (onlyNew) return 0;
        Channel* oldest = findChannel(a, sample->channels.front());
        oldest->state = PlayState::Stopped;
        setCursor(*oldest, 0);
        return oldest->handle;
    }
    auto channel = std::make_unique<Channel>();
    channel->handle = a.nextHandle++;
    channel->sample = sample->handle;
    channel->sound = sample->sound;
    sample->channels.push_back(channel->handle);
    AudioHandle result = channel->handle;
    a.channels.push_back(std::move(channel));
    return result;
}

uint32_t BASS_GetConfig(uint32_t option) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    return option == BASS_CONFIG_UPDATEPERIOD ? a.updatePeriodMs : 0;
}

bool BASS_ChannelPlay(AudioHandle handle, bool restart) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c) return false;
    if (restart || c->ended) setCursor(*c, 0);
    c->state = PlayState::Playing;
    tellOutputPlaying(call.a);
    return true;
}

bool BASS_ChannelPause(AudioHandle handle) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c || c->state != PlayState::Playing) return false;
    c->state = PlayState::Paused;
    tellOutputPlaying(call.a);
    return true;
}

bool BASS_ChannelSetAttributes(AudioHandle handle, int, int volume, int) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c || volume < -1 || volume > 100) return false;
    if (volume >= 0) {
        c->volume = volume;
        c->sliding = false;  // a set volume ends a running slide
    }
    return true;
}

bool BASS_ChannelGetAttributes(AudioHandle handle, int* frequency, int* volume, int* pan) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c) return false;
    if (frequency) *frequency = static_cast<int>(MIX_RATE);
    if (volume) *volume = c->sliding ? static_cast<int>(gainAt(*c, c->slideDone) * 100 / 65536) : c->volume;
    if (pan) *pan = 0;
    return true;
}

uint64_t BASS_ChannelGetPosition(AudioHandle handle) {
    ChannelCall call(handle);
    AudioLayer& a = call.a;
    Channel* c = call.channel;
    if (!c) return BAD_POSITION;
    return static_cast<uint64_t>(heardCursor(a, *c)) * 4;
}

bool BASS_ChannelSetPosition(AudioHandle handle, uint64_t bytePosition) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c) return false;
    uint64_t frame = bytePosition / 4;
    if (c->sound->loop) frame %= c->sound->frames;
    setCursor(*c, static_cast<uint32_t>(std::min<uint64_t>(frame, c->sound->frames)));
    return true;
}

uint32_t BASS_ChannelIsActive(AudioHandle handle) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c) return BASS_ACTIVE_STOPPED;
    switch (c->state) {
    case PlayState::Playing: return BASS_ACTIVE_PLAYING;
    case PlayState::Paused: return BASS_ACTIVE_PAUSED;
    case PlayState::Stopped: break;
    }
    return BASS_ACTIVE_STOPPED;
}

bool BASS_ChannelSlideAttributes(AudioHandle handle, int, int volume, int, uint32_t milliseconds) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    if (!c || volume == -1 || volume < -2 || volume > 100) return false;
    int from = c->sliding ? static_cast<int>(gainAt(*c, c->slideDone) * 100 / 65536) : c->volume;
    c->slideFrom = from;
    c->slideTo = volume == -2 ? 0 : volume;
    c->stopAfterSlide = volume == -2;
    c->slideLength = static_cast<uint32_t>(static_cast<uint64_t>(milliseconds) * MIX_RATE / 1000);
    c->slideDone = 0;
    c->slideStartCounter = platform::counterNow();
    c->sliding = true;
    // Where the output holds seconds of mixed sound, the slide mixed here would be heard
    // only after them: the output fades what is heard instead.
    c->outputFade = c->stopAfterSlide && call.a.output == AudioOutput::Device && call.a.deviceOpen &&
                    platform::fadeHeardOutput(milliseconds);
    if (c->slideLength == 0) finishSlide(*c);
    return true;
}

uint32_t BASS_ChannelIsSliding(AudioHandle handle) {
    ChannelCall call(handle);
    AudioLayer& a = call.a;
    Channel* c = call.channel;
    if (!c) return 0;
    if (c->outputFade && platform::heardOutputFaded()) c->outputFade = false;
    if (!c->sliding && !c->outputFade) return 0;
    if (a.output == AudioOutput::Device) {
        // A sound card that stopped calling back must not hold a slide open forever:
        // one second past its length the slide counts as done.
        uint64_t elapsed = platform::counterNow() - c->slideStartCounter;
        uint64_t limit = a.counterFrequency * (static_cast<uint64_t>(c->slideLength) + MIX_RATE) / MIX_RATE;
        if (elapsed > limit) {
            if (c->sliding) finishSlide(*c);
            c->outputFade = false;
            return 0;
        }
    }
    return 1;
}

bool BASS_Free() {
    AudioLayer& a = layer();
    bool deviceOpen;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (!a.open) return false;
        deviceOpen = a.deviceOpen;
        a.deviceOpen = false;
    }
    // Closing waits for a running mix, which takes the lock: close outside it.
    if (deviceOpen) platform::closeAudioOutput();
    std::lock_guard<std::mutex> hold(a.lock);
    a.channels.clear();
    a.samples.clear();
    a.open = false;
    a.updatePeriodMs = 0;
    return true;
}

const char* audioLoadError() { return loadError.c_str(); }

uint32_t audioMusicStalls(AudioHandle handle) {
    ChannelCall call(handle);
    Channel* c = call.channel;
    return c && c->sound->music ? c->sound->music->stalls() : 0;
}

void audioRenderOffline(uint32_t frames, int16_t* mix) {
    AudioLayer& a = layer();
    std::lock_guard<std::mutex> hold(a.lock);
    if (!a.open || a.output != AudioOutput::Offline) {
        if (mix) std::fill(mix, mix + 2 * static_cast<size_t>(frames), int16_t{0});
        return;
    }
    advanceAll(a, frames, mix);
}
