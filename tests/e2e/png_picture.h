// Reading the frames the binary captured: one PNG reader for every end-to-end test.
#pragma once
#include <string>
#include <vector>

// A picture as 8-bit RGB, rows top-down, 3 bytes a pixel.
struct PngPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Reads the PNG at `path` (any colour type, converted to RGB). False, with the picture
// left empty, when the file is missing or cannot be decoded.
bool readPngPicture(const std::string& path, PngPicture* picture);
