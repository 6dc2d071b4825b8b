// Recording the demo: each rendered frame read back from the back buffer, and the mixed
// audio, written as numbered PNGs plus audio.wav into a folder, or piped through the
// ffmpeg command-line tool into a .mp4/.mkv video. One capture per process.
//
// The drawing thread only reads the frame back; a writer thread encodes and writes the
// frames in order through a queue of CAPTURE_QUEUE_FRAMES frames (3 bytes a pixel each).
#pragma once
#include <cstdint>

constexpr int CAPTURE_QUEUE_FRAMES = 4;

// True when `out` names a video file that ffmpeg can write (and ffmpeg is installed).
bool captureWantsVideo(const char* out);

// Starts the capture of frames of width x height pixels (even numbers for a video).
// False with a reason in *error when the output cannot be created.
bool openCapture(const char* out, int width, int height, int fpsNumerator, int fpsDenominator,
                 const char** error);
// Reads the frame just drawn (the back buffer, before the swap) and queues it for writing.
// False once anything could not be written (closeCapture names it).
bool captureFrame();
// Appends `frames` frames of interleaved 16-bit stereo at 44,100 Hz to the audio.
bool captureAudio(const int16_t* mix, uint32_t frames);

struct CaptureTotals {
    uint64_t frames;       // frames written
    uint64_t audioFrames;  // audio frames in the file
};
// Writes the frames still queued and finishes the files (and the video). With
// `cutAudioToFrames` (a capture stopped early) the audio ends with the last frame
// written, instead of running on to where the capture was asked to end. False with the
// file and the system's reason in *error when anything could not be written; a frame
// file that could not be written whole is removed.
bool closeCapture(bool cutAudioToFrames, CaptureTotals* totals, const char** error);
