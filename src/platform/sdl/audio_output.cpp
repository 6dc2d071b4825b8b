// The sound card through SDL2's audio callback.
#include "platform/audio_output.h"

#include <SDL2/SDL.h>

namespace platform {

namespace {
constexpr uint32_t BLOCK_FRAMES = 1024;  // frames mixed per callback
SDL_AudioDeviceID g_device = 0;
MixFunction g_mix = nullptr;

void callback(void*, Uint8* stream, int length) {
    g_mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 4);
}
}  // namespace

bool openAudioOutput(uint32_t rate, MixFunction mixFunction, uint32_t* blockFrames) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = BLOCK_FRAMES;
    want.callback = callback;
    SDL_AudioSpec have;
    g_mix = mixFunction;
    // No changes allowed: SDL converts to whatever the card wants, so the mix and the
    // position always run at `rate`.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    *blockFrames = have.samples;
    SDL_PauseAudioDevice(g_device, 0);  // the callback runs from now on
    return true;
}

void closeAudioOutput() {
    if (g_device == 0) return;
    SDL_CloseAudioDevice(g_device);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_device = 0;
}

// The block rule of audio_output.h gives the heard position here.
bool heardOutputFrames(uint64_t*) { return false; }
bool mixingAhead() { return false; }

uint64_t counterNow() { return SDL_GetPerformanceCounter(); }
uint64_t counterFrequency() { return SDL_GetPerformanceFrequency(); }

// A block or two queued: nothing to drop.
bool dropQueuedOutput() { return false; }

}  // namespace platform
