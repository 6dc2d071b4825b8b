// Writing rendered 16-bit stereo: Ogg Vorbis for the demo, WAV for listening and measuring.
#pragma once
#include <cstdint>
#include <string>

namespace synth {

// Encodes interleaved 16-bit stereo at `rate` Hz as Ogg Vorbis (variable bit rate,
// `quality` -0.1 .. 1). The stream's serial number is fixed, so the same samples always
// give the same file. Returns false and sets *error on failure.
bool writeOggVorbis(const std::string& path, const int16_t* samples, int64_t frames, int rate,
                    float quality, std::string* error);

// Writes interleaved 16-bit stereo as a RIFF WAV file.
bool writeWav(const std::string& path, const int16_t* samples, int64_t frames, int rate,
              std::string* error);

}  // namespace synth
