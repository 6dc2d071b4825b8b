// PNG files of captured frames, written directly on zlib (signature, IHDR, one IDAT, IEND,
// each chunk with its CRC): 8-bit RGB, no interlace. The same writer serves every
// platform, including those without libpng.
#pragma once
#include <cstddef>
#include <cstdint>

// The row filters of PNG (the byte in front of each row), plus the adaptive choice that
// libpng makes by default: per row, the filter whose output has the smallest sum of
// absolute values.
enum class PngFilter { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

struct PngSettings {
    PngFilter filter;
    int zlibLevel;     // 0 (stored) .. 9
    int zlibStrategy;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
};

// What capture writes: the Up filter and zlib's run-length strategy at level 1. On frames
// of the show this is several times faster than libpng's adaptive filtering at level 1
// and costs little in size (the capture benchmark measures both).
extern const PngSettings CAPTURE_PNG_SETTINGS;

// The pixels to encode: `top` is the first byte of the top row, `rowStride` the bytes from
// one row to the next one down (negative for a bottom-up buffer such as OpenGL's read-back),
// `bytesPerPixel` 3 (R, G, B) or 4 (R, G, B and an ignored fourth byte).
struct PngSource {
    const uint8_t* top;
    ptrdiff_t rowStride;
    int bytesPerPixel;
    int width, height;
};

// One encoder per thread, reused for every frame of one size: its zlib stream and row
// buffers are made once. Width and height from 1 to 16384.
struct PngEncoder;
PngEncoder* createPngEncoder(int width, int height, const PngSettings& settings);
void destroyPngEncoder(PngEncoder* encoder);

// The whole PNG file, held by the encoder until its next call; data is null when zlib failed.
struct PngBytes {
    const uint8_t* data;
    size_t size;
};
// Encodes the picture (its size must be the encoder's).
PngBytes encodePng(PngEncoder* encoder, const PngSource& source);
