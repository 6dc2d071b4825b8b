// The Ogg decoder this build chose, behind the five calls of ogg_decoder.h.
#include "audio/ogg_decoder.h"

#include "audio/ogg_decoders.h"

namespace audio {

#if VORNIKEL_STB_DECODERS
namespace chosen = stbvorbis;
#else
namespace chosen = vorbisfile;
#endif

// Wraps the backend's decoder, so callers hold one type whichever namespace `chosen` names at
// compile time.
struct OggDecoder {
    chosen::Decoder* decoder;
};

// When the backend refuses the file no wrapper is made, and *reason stays as the backend left it.
OggDecoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason) {
    chosen::Decoder* decoder = chosen::openOggDecoder(bytes, size, format, reason);
    return decoder ? new OggDecoder{decoder} : nullptr;
}

long readOggFrames(OggDecoder* d, int16_t* samples, long frames) {
    return chosen::readOggFrames(d->decoder, samples, frames);
}

bool seekOggFrame(OggDecoder* d, uint64_t frame) { return chosen::seekOggFrame(d->decoder, frame); }

void closeOggDecoder(OggDecoder* d) {
    if (!d) return;
    // The backend's decoder goes first, as the wrapper holds the pointer to it.
    chosen::closeOggDecoder(d->decoder);
    delete d;
}

}  // namespace audio
