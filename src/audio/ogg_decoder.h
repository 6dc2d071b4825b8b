// One Ogg Vorbis decoder behind five calls: open, read frames, seek, length (given at
// open) and close. The build picks one backend (libvorbisfile on Linux, stb_vorbis on
// Windows; see ogg_decoders.h); everything above it (the page checks, the conversion to
// the mix format, the buffering ahead of the play position) is shared, so a backend only
// decodes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace audio {

struct OggDecoder;  // one open file; owned by whoever opened it until closeOggDecoder

struct SoundFormat {
    int channels;     // interleaved in Vorbis channel order
    uint32_t rate;    // frames per second
    uint64_t frames;  // exact length of the whole file (every link), from its last page
};

// Decodes the Ogg Vorbis file held in `bytes`, which must stay alive and unchanged until
// the decoder is closed. Null for a file the backend cannot open, one without audio, or
// a chain whose links differ in rate or channel count; *reason then says which.
OggDecoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason);

// Writes up to `frames` frames of 16-bit samples (format.channels per frame) and returns
// how many it wrote: fewer near the end of the file, 0 at its end, -1 for data that
// cannot be decoded (a hole in the stream, a damaged link).
long readOggFrames(OggDecoder* decoder, int16_t* samples, long frames);

// The next read starts exactly at `frame`, with the same samples a read from the start
// would give there. False when the position cannot be reached.
bool seekOggFrame(OggDecoder* decoder, uint64_t frame);

void closeOggDecoder(OggDecoder* decoder);

}  // namespace audio
