// The audio layer: a music stream and a looping sample channel, mixed and played through
// the platform's audio output, with the call shapes the demo's shell uses. Positions are
// bytes of 16-bit stereo at 44,100 Hz (4 bytes a frame). Handles are non-zero on success.
// Safe to call from the main thread and the flicker thread at once.
#pragma once
#include <cstdint>

using BassHandle = uint32_t;

constexpr uint32_t BASS_SAMPLE_LOOP = 4;
constexpr uint32_t BASS_CONFIG_UPDATEPERIOD = 1;

uint32_t BASS_GetVersion();  // high 16 bits 0x0203
bool BASS_Init(int device, uint32_t frequency, uint32_t flags, void* window, void* classId);
BassHandle BASS_StreamCreateFile(bool fromMemory, const char* file, uint64_t offset,
                                 uint64_t length, uint32_t flags);
BassHandle BASS_SampleLoad(bool fromMemory, const char* file, uint64_t offset, uint32_t length,
                           uint32_t maxPlaybacks, uint32_t flags);
BassHandle BASS_SampleGetChannel(BassHandle sample, bool onlyNew);
uint32_t BASS_GetConfig(uint32_t option);
bool BASS_ChannelPlay(BassHandle handle, bool restart);
bool BASS_ChannelPause(BassHandle handle);
// frequency -1 and pan -101 leave those unchanged; volume 0..100.
bool BASS_ChannelSetAttributes(BassHandle handle, int frequency, int volume, int pan);
uint64_t BASS_ChannelGetPosition(BassHandle handle);
// volume -2 slides to silence and stops the channel when the slide ends; time in ms.
bool BASS_ChannelSlideAttributes(BassHandle handle, int frequency, int volume, int pan,
                                 uint32_t milliseconds);
uint32_t BASS_ChannelIsSliding(BassHandle handle);
bool BASS_Free();
