// The two Ogg Vorbis decoders behind ogg_decoder.h, each with that header's contract:
// libvorbisfile for the Linux build and stb_vorbis for the Windows build, which has no
// libvorbis. The build picks one for openOggDecoder and the rest; Linux builds both so
// that the tests can hold them to the same samples and the same refusals.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/ogg_decoder.h"

namespace audio {

namespace vorbisfile {
struct Decoder;
Decoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason);
long readOggFrames(Decoder* decoder, int16_t* samples, long frames);
bool seekOggFrame(Decoder* decoder, uint64_t frame);
void closeOggDecoder(Decoder* decoder);
}  // namespace vorbisfile

namespace stbvorbis {
struct Decoder;
Decoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason);
long readOggFrames(Decoder* decoder, int16_t* samples, long frames);
bool seekOggFrame(Decoder* decoder, uint64_t frame);
void closeOggDecoder(Decoder* decoder);
}  // namespace stbvorbis

}  // namespace audio
