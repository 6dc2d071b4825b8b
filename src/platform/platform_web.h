// What only the browser's platform backend offers, beside platform.h.
#pragma once
#include <cstdint>

namespace platform {

// Whether swapBuffers hands the browser its turn (waiting for its next frame); on by
// default. The program may suspend only under direct calls (asyncify instruments no
// others), so a loop that swaps through a function pointer, the capture loop, turns it off.
void setSwapsYield(bool yield);

// Between the backend's own files. While the Web Audio output is open its callback steps
// the tickers on the sound's time instead of the main loop's passes: before each piece of
// the mix, runAudioTickers runs every step due at that output frame and returns the frames
// until the next one comes due (UINT32_MAX when no ticker runs).
void tickersFollowAudio(bool follow, uint32_t rate);
uint32_t runAudioTickers(uint64_t outputFrame);

}  // namespace platform
