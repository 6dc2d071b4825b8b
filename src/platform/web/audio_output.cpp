// The browser's sound: the program mixes seconds ahead of what is heard and hands the mix
// to an output node of the page's AudioContext (at the mix rate, 44,100 Hz, two channels),
// whose reports and the context's clocks say which frame is heard now
// (audio_output.js).
//
// The page makes the AudioContext (Module.audioContext) in the click that starts the show,
// which is what lets it play. The mix is made on the main thread whenever the program hands
// the browser its turn (feedAudioOutput, platform_web.h): the queue is topped up to
// QUEUE_FRAMES, so slow frames, a hidden page's held-back timers or a stall of the main
// thread shorter than the queue never starve the sound, and the beat clock, which follows
// the heard frame, goes on at the music's pace. The music and the flicker of a run are
// fixed from its start beat, so mixing ahead changes nothing of what is heard. While the
// output is open it also paces the tickers: the mix is made in pieces and the ticker steps
// that come due between them run first.
#include "platform/audio_output.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/web/platform_web.h"

// The Web Audio side of the output (audio_output.js).
extern "C" {
int webAudioOpen(int rate, int fallbackBlockFrames);  // 1 when the output plays on the page's context
void webAudioOpenSilent(int rate);  // the output on the page clock, without sound
void webAudioClose();
void webAudioFeed(const int16_t* pcm, int frames);  // appends to the output's queue
double webHeardFrames();        // output frames heard now; -1 when the output is not open
double webAudioQueuedFrames();  // frames handed over and not yet heard
void webAudioFade(int milliseconds);
int webAudioFaded();  // 1 once the fade's end has been heard (or there is none)
void webAudioDrop();  // drops what is queued and not yet heard, and any fade
}

namespace platform {

namespace {
// Three seconds of sound handed over ahead of the speaker: more than a hidden page's
// timers are held back (one a second, and the output's own reports wake the program
// besides) and than the slowest frames of a software rasterizer.
constexpr uint32_t QUEUE_FRAMES = 3 * 44100;
// While nothing plays, only this much silence is queued, so that the music, once started,
// is not heard behind seconds of it.
constexpr uint32_t IDLE_QUEUE_FRAMES = 2048;
// At most this much is mixed in one turn: filling the whole queue at once (decoding the
// music with it) would make one frame late; a few turns fill it.
constexpr uint32_t FEED_FRAMES = 44100 / 2;
// The ScriptProcessorNode of browsers without an audio worklet: its largest block, since
// its callback runs only when the main thread is free.
constexpr uint32_t FALLBACK_BLOCK_FRAMES = 16384;

MixFunction g_mix = nullptr;
std::vector<int16_t> g_block;
uint64_t g_outputFrames = 0;  // frames handed to the output so far
bool g_mixingAhead = false;   // a ticker runs between two pieces of the mix
bool g_playing = false;       // some channel plays (setOutputPlaying)
bool g_feeding = false;       // a feed runs (a ticker's call must not start another)
uint32_t g_pendingRate = 0;   // opened before the page's click: attaches at the start

// Mixes `frames` frames into g_block, piece by piece, each starting where a ticker step
// comes due and that step run just before it: a step that switches a sound on the music's
// position (the flicker) is heard at its own time.
void mixAhead(uint32_t frames) {
    if (g_block.size() < 2 * static_cast<size_t>(frames)) g_block.resize(2 * static_cast<size_t>(frames));
    uint32_t done = 0;
    while (done < frames) {
        g_mixingAhead = true;
        uint32_t piece = runAudioTickers(g_outputFrames);
        g_mixingAhead = false;
        piece = std::min(piece, frames - done);
        g_mix(g_block.data() + 2 * static_cast<size_t>(done), piece);
        done += piece;
        g_outputFrames += piece;
    }
}
}  // namespace

void feedAudioOutput() {
    // Nothing is mixed before the output attaches: its first frame is the mix's first.
    if (!g_mix || g_feeding || g_pendingRate != 0) return;
    g_feeding = true;
    const double target = g_playing ? QUEUE_FRAMES : IDLE_QUEUE_FRAMES;
    const double queued = std::max(0.0, webAudioQueuedFrames());
    if (queued < target) {
        const uint32_t frames = static_cast<uint32_t>(std::min<double>(target - queued, FEED_FRAMES));
        mixAhead(frames);
        webAudioFeed(g_block.data(), static_cast<int>(frames));
    }
    g_feeding = false;
}

}  // namespace platform

// The output's own call for sound while the program waits for its turn (audio_output.js).
extern "C" EMSCRIPTEN_KEEPALIVE void vornikelWebAudioFeed() { platform::feedAudioOutput(); }

namespace platform {

bool openAudioOutput(uint32_t rate, MixFunction mixFunction, uint32_t* blockFrames) {
    g_mix = mixFunction;
    g_outputFrames = 0;
    g_playing = false;
    g_pendingRate = 0;
    if (!webAudioOpen(static_cast<int>(rate), static_cast<int>(FALLBACK_BLOCK_FRAMES))) {
        // Start-up before the click: the page has no AudioContext yet. The output attaches
        // to the one the click makes (attachAudioOutputAtStart).
        if (!clickStillToCome()) {
            g_mix = nullptr;
            return false;
        }
        g_pendingRate = rate;
    }
    tickersFollowAudio(true, rate);
    // The block the shell's beat offset (half an update) is taken from: the desktop's
    // 1024 frames. The heard position already places each frame at its time on the
    // speaker, so the deep queue must not move the picture ahead of the sound.
    *blockFrames = 1024;
    return true;
}

void attachAudioOutputAtStart() {
    if (g_pendingRate == 0 || !g_mix) return;
    const int rate = static_cast<int>(g_pendingRate);
    g_pendingRate = 0;
    // Without a context to play on (the page says so to the viewer), the show runs on the
    // page clock, the mix consumed as if heard.
    if (!webAudioOpen(rate, static_cast<int>(FALLBACK_BLOCK_FRAMES))) webAudioOpenSilent(rate);
}

// The mix runs only inside feedAudioOutput, never during this call.
void closeAudioOutput() {
    g_pendingRate = 0;
    webAudioClose();
    g_mix = nullptr;
    tickersFollowAudio(false, 0);
}

bool mixingAhead() { return g_mixingAhead; }

bool heardOutputFrames(uint64_t* frames) {
    double heard = webHeardFrames();
    if (heard < 0.0) return false;
    *frames = static_cast<uint64_t>(heard);
    return true;
}

void setOutputPlaying(bool playing) { g_playing = playing; }

bool fadeHeardOutput(uint32_t milliseconds) {
    if (!g_mix) return false;
    webAudioFade(static_cast<int>(milliseconds));
    return true;
}

bool heardOutputFaded() { return !g_mix || webAudioFaded() != 0; }

// The output frames go on counting from the frames handed over (g_outputFrames stays):
// the mixer's record of which frames it mixed where keeps its order.
bool dropQueuedOutput() {
    if (!g_mix || g_pendingRate != 0) return false;
    webAudioDrop();
    return true;
}

// Microseconds of the page clock.
uint64_t counterNow() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }
uint64_t counterFrequency() { return 1000000; }

}  // namespace platform
