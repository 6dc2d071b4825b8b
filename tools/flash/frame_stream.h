// A folder's frames decoded ahead on a thread of their own, handed over in order: the
// measure of one frame runs while the next ones are decoded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame_folder.h"

struct FrameStream;
FrameStream* openFrameStream(const FrameFolder& frames);
// Stops the decoding and releases the stream (a stream may be closed before its end).
void closeFrameStream(FrameStream* stream);
// The next frame into *rgb (swapped with the decoded buffer). False at the end, with
// *error empty, or when a frame cannot be read, with *error naming its file.
bool nextFrame(FrameStream* stream, std::vector<uint8_t>* rgb, int* width, int* height, std::string* file,
               std::string* error);
