// A capture's folder of frames: 00000.png, 00001.png, ... (8-bit PNGs of one size, in
// order without gaps; other files, such as the capture's audio.wav, are ignored).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameFolder {
    std::string folder;
    std::vector<std::string> files;  // full paths, in frame order
};

// Lists the frames. False, with a message naming the folder or the missing file in
// *error, when the folder cannot be read, holds no frames or skips a number.
bool listFrames(const std::string& folder, FrameFolder* frames, std::string* error);

// Decodes one PNG into 8-bit RGB, top row first. False, with a message naming the file,
// when it cannot be read or decoded.
bool readFrame(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height, std::string* error);
