// Recording the demo: each rendered frame read back from the back buffer, and the mixed
// audio, written as numbered PNGs plus audio.wav into a folder, or piped through the
// ffmpeg command-line tool into a .mp4/.mkv video. One capture per process.
//
// The drawing thread only reads the frame back; a writer thread encodes and writes the
// frames in order through a queue of CAPTURE_QUEUE_FRAMES frames (3 bytes a pixel each).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int CAPTURE_QUEUE_FRAMES = 4;

// True when `out` names a video file that ffmpeg can write (and ffmpeg is installed).
bool captureWantsVideo(const char* out);
// True when `out` names a video file (.mp4 or .mkv), whether or not ffmpeg is installed.
bool captureNamesVideo(const char* out);
// True when the ffmpeg program that writes videos is found on the PATH.
bool videoEncoderFound();

// A capture split over processes (--jobs): this process writes the frames numbered from
// firstFrame into the shared folder (frames already there stay) and its share of the
// audio into audio.part-<firstFrame>.raw (16-bit stereo samples, no header), which
// joinCaptureAudio later puts together. Called before openCapture; folders only.
void setCapturePart(uint64_t firstFrame);
// Creates the folder of a capture split over processes and removes the frames of an
// earlier capture there; false with the reason in *error.
bool prepareCaptureFolder(const char* folder, const char** error);
// Writes the folder's audio.wav from the parts starting at the given frame numbers, in
// order, and removes the parts. False with the file and the reason in *error.
bool joinCaptureAudio(const char* folder, const uint64_t* partFirstFrames, int parts, const char** error);

// Runs a capture split over `jobs` processes: `program` with `arguments` and
// --part FIRST,LAST added, over frames 0 .. total - 1 in even ranges, all at once, into
// the prepared `folder`; then joins their audio. 0, or 1 after saying on stderr what
// failed. (Not in the browser, which runs one program: 1.)
int runCaptureParts(const std::string& program, const std::vector<std::string>& arguments, const char* folder,
                    uint64_t total, int jobs);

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
