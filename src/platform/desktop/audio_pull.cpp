// What both desktop outputs share: they pull the mix block by block on their own thread,
// a block or two ahead of the speaker, so nothing is queued ahead to hold back or to fade
// apart from the mix.
#include "platform/audio_output.h"

namespace platform {

void setOutputPlaying(bool) {}
bool fadeHeardOutput(uint32_t) { return false; }
bool heardOutputFaded() { return true; }

}  // namespace platform
