// The sound card behind the audio layer, one backend per platform (SDL2 on Linux, waveOut
// on Windows, Web Audio in the browser), and the high-resolution counter the layer's clocks read.
//
// The output takes interleaved 16-bit stereo, at the rate it was opened with, from a mix
// function, and the audio layer's position clock needs to know which frame is heard.
// Each backend tells it in one of two ways:
// - SDL2 and waveOut call the mix function on a thread of the output (SDL's audio thread;
//   our refill thread, with two blocks queued in turn) and follow the block rule: when the
//   function is called for a block, the block it filled on the previous call starts to
//   be heard. heardOutputFrames is false there.
// - The browser calls it on the main thread, seconds ahead of the speaker, whenever the
//   program hands the browser its turn or gets it back and whenever its audio node asks
//   for more while the program waits; the node reports which frame played when, and
//   heardOutputFrames gives the frame heard now.
#pragma once
#include <cstdint>

namespace platform {

// Fills `frames` frames (interleaved stereo) at `mix`.
using MixFunction = void (*)(int16_t* mix, uint32_t frames);

// Opens the default device at `rate` frames per second (the system converts for the card
// when it must) and starts calling `mixFunction`. *blockFrames receives the frames of one
// block (the update period the audio layer reports; an output that tells its heard frame
// gives the desktop's period instead, since its blocks add no latency to the position).
// False when there is no device.
bool openAudioOutput(uint32_t rate, MixFunction mixFunction, uint32_t* blockFrames);
// Stops the calls (waits for a running one) and closes the device.
void closeAudioOutput();

// Frames of the output heard so far, counted from the first frame handed over, where the
// output can tell (the browser's audio node says when each frame is played). False
// where it cannot: there the block rule above gives the heard position.
bool heardOutputFrames(uint64_t* frames);

// True while the output runs a ticker between two pieces of the mix
// (the browser, whose tickers step on the sound's time): a position read then is that of
// the sound about to be mixed, not of the sound heard. False at any other time and on
// every output that does not tell its heard frame.
bool mixingAhead();

// Whether any channel plays (the mixer says so as it changes). An output that mixes far
// ahead of the speaker (the browser's) queues only a short lead of silence while nothing
// plays, so that the first sound is not heard behind seconds of it. Outputs that pull
// block by block ignore it.
void setOutputPlaying(bool playing);

// Fades everything heard from now on to silence over `milliseconds`, on an output that
// holds seconds of mixed sound (the browser's): a slide mixed into the sound would be heard
// only when the queue ahead of it has played. True when the output fades it, and then
// heardOutputFaded tells when the fade's end has been heard; false where the mix's own
// slide is heard in time (a block or two of the desktop's).
bool fadeHeardOutput(uint32_t milliseconds);
bool heardOutputFaded();

// Drops what the output holds mixed and not yet heard (the browser's seconds ahead), so
// that what is mixed next is heard at once, at full volume again after a fade: a seek or
// a pause must not be heard only once the queue ahead of it has played. The heard frame
// then jumps to the frames handed over so far, and the count of output frames goes on
// from there. True where the output dropped its queue; false on the outputs that pull
// block by block (a block or two of the desktop's is heard in time).
bool dropQueuedOutput();

uint64_t counterNow();        // high-resolution ticks, monotonic
uint64_t counterFrequency();  // ticks per second

}  // namespace platform
