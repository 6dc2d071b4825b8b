// Recording the demo: each rendered frame read back from the back buffer, and the mixed
// audio, written as numbered PNGs plus audio.wav into a folder, or piped through the
// ffmpeg command-line tool into a .mp4/.mkv video. One capture per process.
#pragma once
#include <cstdint>

// True when `out` names a video file that ffmpeg can write (and ffmpeg is installed).
bool captureWantsVideo(const char* out);

// Starts the capture of frames of width x height pixels (even numbers for a video).
// False with a reason in *error when the output cannot be created.
bool openCapture(const char* out, int width, int height, int fpsNumerator, int fpsDenominator,
                 const char** error);
// Reads the frame just drawn (the back buffer, before the swap) and writes it.
bool captureFrame();
// Appends `frames` frames of interleaved 16-bit stereo at 44,100 Hz to the audio.
bool captureAudio(const int16_t* mix, uint32_t frames);
// Finishes the files (and the video). False when anything could not be written.
bool closeCapture(const char** error);
