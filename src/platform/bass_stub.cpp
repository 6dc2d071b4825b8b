// Temporary audio layer: no sound; the music position runs on the millisecond clock from
// the moment the stream is played. Replaced by the real mixer.
#include "platform/bass.h"
#include "platform/platform.h"

namespace {
bool g_playing = false;
uint32_t g_startTick = 0;
}  // namespace

uint32_t BASS_GetVersion() { return 0x02030000u; }
bool BASS_Init(int, uint32_t, uint32_t, void*, void*) { return true; }
BassHandle BASS_StreamCreateFile(bool, const char*, uint64_t, uint64_t, uint32_t) { return 1; }
BassHandle BASS_SampleLoad(bool, const char*, uint64_t, uint32_t, uint32_t, uint32_t) { return 2; }
BassHandle BASS_SampleGetChannel(BassHandle, bool) { return 3; }
uint32_t BASS_GetConfig(uint32_t) { return 100; }
bool BASS_ChannelPlay(BassHandle handle, bool) {
    if (handle == 1 && !g_playing) {
        g_playing = true;
        g_startTick = platform::tickCount();
    }
    return true;
}
bool BASS_ChannelPause(BassHandle) { return true; }
bool BASS_ChannelSetAttributes(BassHandle, int, int, int) { return true; }
uint64_t BASS_ChannelGetPosition(BassHandle handle) {
    if (handle != 1 || !g_playing) return 0;
    uint64_t ms = platform::tickCount() - g_startTick;
    return ms * 441 / 10 * 4;
}
bool BASS_ChannelSlideAttributes(BassHandle, int, int, int, uint32_t) { return true; }
uint32_t BASS_ChannelIsSliding(BassHandle) { return 0; }
bool BASS_Free() { return true; }
