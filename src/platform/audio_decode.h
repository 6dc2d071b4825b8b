// Reading sound files into the mixer's one format: interleaved 16-bit stereo frames at
// 44,100 Hz. Every reader decodes the whole file at once, so a play position is an exact
// index into the result. Files at another rate or channel count are converted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

constexpr uint32_t MIX_RATE = 44100;  // frames per second of every decoded sound

// Ogg Vorbis, decoded whole. False (and *pcm untouched) for a missing, empty, truncated,
// damaged or non-Vorbis file, one without any audio, or one at a rate outside
// 1,000-384,000 Hz; *reason (when not null) then says which, in a few words fit to follow
// the file name in a message.
bool decodeOggFile(const char* path, std::vector<int16_t>* pcm, std::string* reason = nullptr);
// The same from `size` bytes held in memory (the file reader uses it); never reads outside
// them.
bool decodeOggBytes(const uint8_t* bytes, size_t size, std::vector<int16_t>* pcm,
                    std::string* reason = nullptr);

// RIFF WAVE holding 16-bit PCM (plain or extensible format). False for anything else,
// for chunks that run past the end of the file, and for a file without any audio; the
// cause goes to *reason as for decodeOggFile.
bool decodeWavFile(const char* path, std::vector<int16_t>* pcm, std::string* reason = nullptr);
// The same from `size` bytes held in memory (the file reader uses it); never reads outside
// them.
bool decodeWavBytes(const uint8_t* bytes, size_t size, std::vector<int16_t>* pcm,
                    std::string* reason = nullptr);

// Converts `frames` interleaved frames of `channels` channels at `rate` Hz into stereo at
// MIX_RATE (linear interpolation; mono is copied to both sides, of more channels the
// front left and right are kept). `vorbisOrder` selects Vorbis's channel order, where
// three or more channels put the centre second.
void convertToMixFormat(const int16_t* samples, size_t frames, int channels, uint32_t rate,
                        bool vorbisOrder, std::vector<int16_t>* pcm);

}  // namespace audio
