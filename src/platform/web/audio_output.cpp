// The browser's sound: a ScriptProcessorNode of the page's AudioContext (at the mix rate,
// 44,100 Hz, two channels) pulls blocks of the mix, and the context's output timestamps say which frame
// is heard now.
//
// The page makes the AudioContext (Module.audioContext) in the click that starts the show,
// which is what lets it play. The node's callback runs on the main thread while the
// program has handed the browser its turn; the mix it calls never sleeps. While the node
// is open it also paces the tickers (platform_web.h): it mixes its block in pieces and runs
// the steps that come due between them.
#include "platform/audio_output.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/web/platform_web.h"

namespace platform {

namespace {
// 372 ms a block, the largest the node takes: the browser calls for the next block only
// when the main thread has handed it its turn, which a slow frame of a software
// rasterizer (200 ms and more) delays; a smaller block then runs dry and the sound
// stops for a moment. The heard position does not depend on the block's length.
constexpr uint32_t BLOCK_FRAMES = 16384;
MixFunction g_mix = nullptr;
std::vector<int16_t> g_block;
uint64_t g_outputFrames = 0;  // frames handed to the node so far
bool g_mixingAhead = false;   // a ticker runs between two pieces of a block
uint32_t g_pendingRate = 0;   // opened before the page's click: attaches at the start
}  // namespace

}  // namespace platform

extern "C" {
// The node's callback: mixes `frames` frames and returns where they are (interleaved 16-bit).
EMSCRIPTEN_KEEPALIVE int16_t* vornikelWebAudioMix(int frames) {
    using namespace platform;
    if (frames < 0) frames = 0;
    if (g_block.size() < 2 * static_cast<size_t>(frames)) g_block.resize(2 * static_cast<size_t>(frames));
    if (!g_mix) return g_block.data();
    // The block is mixed piece by piece, each starting where a ticker step comes due and
    // that step run just before it: a step that switches a sound on the music's position
    // (the flicker) is heard at its own time, not a whole block late.
    uint32_t done = 0;
    while (done < static_cast<uint32_t>(frames)) {
        g_mixingAhead = true;
        uint32_t piece = runAudioTickers(g_outputFrames);
        g_mixingAhead = false;
        piece = std::min(piece, static_cast<uint32_t>(frames) - done);
        g_mix(g_block.data() + 2 * static_cast<size_t>(done), piece);
        done += piece;
        g_outputFrames += piece;
    }
    return g_block.data();
}
}

// The Web Audio side of the output (library_vornikel.js).
extern "C" {
int webAudioOpen(int rate, int blockFrames);  // 1 when the node plays on the page's context
void webAudioOpenClock(int rate, int blockFrames);  // the mix consumed on the page clock, unheard
void webAudioClose();
double webHeardFrames();  // output frames heard now; -1 when the node is not open
}

namespace platform {

bool openAudioOutput(uint32_t rate, MixFunction mixFunction, uint32_t* blockFrames) {
    g_mix = mixFunction;
    g_block.assign(2 * static_cast<size_t>(BLOCK_FRAMES), 0);
    g_outputFrames = 0;
    g_pendingRate = 0;
    if (!webAudioOpen(static_cast<int>(rate), static_cast<int>(BLOCK_FRAMES))) {
        // Start-up before the click: the page makes its AudioContext in the click, and
        // the output attaches to it then (attachAudioOutputAtStart).
        if (!clickStillToCome()) {
            g_mix = nullptr;
            return false;
        }
        g_pendingRate = rate;
    }
    tickersFollowAudio(true, rate);
    // The block the shell's beat offset (half an update) is taken from: the desktop's
    // 1024 frames. The heard position already places each frame at its time on the
    // speaker, so the node's long block must not move the picture ahead of the sound.
    *blockFrames = 1024;
    return true;
}

void attachAudioOutputAtStart() {
    if (g_pendingRate == 0 || !g_mix) return;
    const int rate = static_cast<int>(g_pendingRate);
    g_pendingRate = 0;
    if (webAudioOpen(rate, static_cast<int>(BLOCK_FRAMES))) return;
    // No sound to be had (the page says so to the viewer): the show runs on the page's
    // clock, the mix consumed as if heard.
    webAudioOpenClock(rate, static_cast<int>(BLOCK_FRAMES));
}

// The callback runs between the program's turns, never during this call.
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

// Microseconds of the page clock.
uint64_t counterNow() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }
uint64_t counterFrequency() { return 1000000; }

}  // namespace platform
