// Between the web backend's own files: what the browser's platform code shares beside platform.h.
#pragma once
#include <cstdint>

namespace platform {

// Between the backend's own files. While the Web Audio output is open its mix steps the
// tickers on the sound's time instead of the main loop's passes: before each piece of the
// mix, runAudioTickers runs every step due at that output frame and returns the frames
// until the next one comes due (UINT32_MAX when no ticker runs).
void tickersFollowAudio(bool follow, uint32_t rate);
uint32_t runAudioTickers(uint64_t outputFrame);

// Tops the sound's queue up (audio_output.cpp): called whenever the program hands the
// browser its turn and gets it back. Does nothing while the output is closed.
void feedAudioOutput();

}  // namespace platform
