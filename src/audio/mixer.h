// The audio layer: a music stream and a looping sample channel, mixed and played through
// the platform's audio output, with the call shapes the demo's shell uses. Positions are
// bytes of 16-bit stereo at 44,100 Hz (4 bytes a frame), an exact index into the decoded
// sound. Handles are non-zero on success. Safe to call from the main thread and the
// flicker thread at once.
#pragma once
#include <cstdint>

using AudioHandle = uint32_t;

constexpr uint32_t BASS_SAMPLE_LOOP = 4;
constexpr uint32_t BASS_CONFIG_UPDATEPERIOD = 1;

// What BASS_ChannelIsActive reports.
constexpr uint32_t BASS_ACTIVE_STOPPED = 0;
constexpr uint32_t BASS_ACTIVE_PLAYING = 1;
constexpr uint32_t BASS_ACTIVE_PAUSED = 3;

uint32_t BASS_GetVersion();  // high 16 bits 0x0203
// Opens the output chosen by audioSetOutput (device: -1 = default). False when no device
// can be opened or the layer is already open.
bool BASS_Init(int device, uint32_t frequency, uint32_t flags, void* window, void* classId);
// The file is read and checked whole at creation (a damaged page anywhere fails it) and
// decoded as it plays, about two seconds ahead; BASS_SAMPLE_LOOP makes it loop. 0 on
// failure, with the cause in audioLoadError.
AudioHandle BASS_StreamCreateFile(bool fromMemory, const char* file, uint64_t offset,
                                 uint64_t length, uint32_t flags);
AudioHandle BASS_SampleLoad(bool fromMemory, const char* file, uint64_t offset, uint32_t length,
                           uint32_t maxPlaybacks, uint32_t flags);
// Length of the channel's sound in bytes (4 a frame); (uint64_t)-1 for a bad handle.
uint64_t BASS_ChannelGetLength(AudioHandle handle);
// A channel playing the sample; 0 once maxPlaybacks channels exist.
AudioHandle BASS_SampleGetChannel(AudioHandle sample, bool onlyNew);
// BASS_CONFIG_UPDATEPERIOD: milliseconds of sound mixed per update of the output.
uint32_t BASS_GetConfig(uint32_t option);
// Starts a stopped channel (from the start when it had played to its end), resumes a
// paused one; restart plays from the start.
bool BASS_ChannelPlay(AudioHandle handle, bool restart);
bool BASS_ChannelPause(AudioHandle handle);  // the position is kept
// frequency -1 and pan -101 leave those unchanged; volume 0..100 (-1 unchanged). Only
// the volume is used by the mixer.
bool BASS_ChannelSetAttributes(AudioHandle handle, int frequency, int volume, int pan);
bool BASS_ChannelGetAttributes(AudioHandle handle, int* frequency, int* volume, int* pan);
// Byte position of what is heard now: monotonic while playing, smooth between updates of
// the output and never ahead of the sound handed to it. (uint64_t)-1 for a bad handle.
uint64_t BASS_ChannelGetPosition(AudioHandle handle);
// Moves the play position (bytes, rounded down to a frame; wraps on looping channels).
bool BASS_ChannelSetPosition(AudioHandle handle, uint64_t bytePosition);
uint32_t BASS_ChannelIsActive(AudioHandle handle);
// Slides the volume linearly from its current value over `milliseconds` of output time;
// volume -2 slides to silence and stops the channel when the slide ends.
bool BASS_ChannelSlideAttributes(AudioHandle handle, int frequency, int volume, int pan,
                                 uint32_t milliseconds);
uint32_t BASS_ChannelIsSliding(AudioHandle handle);
bool BASS_Free();  // releases every stream, sample, channel and the output

// Where the mix goes; chosen before BASS_Init (the default is Device).
enum class AudioOutput {
    Device,   // the sound card; the position follows the card's progress
    Silent,   // no sound; the position follows the high-resolution clock in real time
    Offline,  // no sound and no clock: time moves only by audioRenderOffline
};
void audioSetOutput(AudioOutput output);

// Why the latest BASS_StreamCreateFile or BASS_SampleLoad of the calling thread failed,
// in a few words ("No such file or directory", "not 16-bit PCM (8 bits a sample)");
// empty after a success. Valid until that thread's next load.
const char* audioLoadError();

// How often the mixer found a stream's frames not yet decoded ahead and decoded them
// itself: after a seek or at a loop's restart, or when the decoding worker fell behind
// (the sound is right either way; on a sound card it may come late). 0 for a bad handle.
uint32_t audioMusicStalls(AudioHandle stream);

// Offline output only: advances every channel by exactly `frames` frames and writes their
// mix (interleaved 16-bit stereo) to `mix`, which may be null. Slides run on this time.
void audioRenderOffline(uint32_t frames, int16_t* mix);
