// Reading sound files into the mixer's one format: interleaved 16-bit stereo frames at
// 44,100 Hz. The music is read as it plays (MusicReader); a WAV sample, and the music
// when a caller wants it all, are decoded whole. Either way frame i of the result is the
// same, so a play position is an exact index into the sound. Files at another rate or
// channel count are converted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

constexpr uint32_t MIX_RATE = 44100;  // frames per second of every decoded sound

// An Ogg Vorbis file read as it plays. Opening reads the compressed file into memory and
// checks all of it: a missing, empty, truncated or non-Vorbis file, one without audio, one
// at a rate outside 1,000-384,000 Hz, and one with a damaged page anywhere (a bad checksum or a gap in the page sequence) are
// refused there, so damage in the middle of the music is found before it plays.
struct MusicReader;

// Null on failure; *reason (when not null) then says why, in a few words fit to follow
// the file name in a message.
MusicReader* openMusicReader(const char* path, std::string* reason = nullptr);
uint32_t musicReaderFrames(const MusicReader* reader);  // length in mix frames
// Writes mix frames [first, first + frames) to `mix` (interleaved stereo). Reading on
// from where the previous read ended only decodes; any other `first` seeks. Frames past
// the end are silence, and so is everything after data that the page checks let through
// but the decoder cannot decode; the call then returns false.
bool readMusicFrames(MusicReader* reader, uint64_t first, uint32_t frames, int16_t* mix);
void closeMusicReader(MusicReader* reader);

// Ogg Vorbis, decoded whole. False (and *pcm untouched) for a file that openMusicReader
// refuses, and for one whose decoding fails or ends short of the length its last page
// states; the cause goes to *reason as for openMusicReader.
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
