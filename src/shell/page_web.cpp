// What the page asks the running program (emscripten exports): the beat clock, so that
// it can tell start-up from the show and tests can follow the clock.
#include <emscripten.h>

#include "platform/bass.h"
#include "shell/music.h"

extern "C" {
// The current beat (BeatTime); meaningful once the music plays.
EMSCRIPTEN_KEEPALIVE float vornikelWebBeat() { return BeatTime(); }

// 1 while the music plays: start-up is over and the show runs.
EMSCRIPTEN_KEEPALIVE int vornikelWebMusicPlaying() {
    return BASS_ChannelIsActive(MusicStream) == BASS_ACTIVE_PLAYING ? 1 : 0;
}
}
