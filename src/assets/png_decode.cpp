// The decoder-independent half of the PNG pictures: reading the data file, freeing and
// the alpha rules. DecodePngBytes is the decoder this build chose.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "assets/data_file.h"
#include "assets/png_decoders.h"

DecodedPicture DecodePngBytes(const uint8_t* bytes, size_t size) {
#if VORNIKEL_STB_DECODERS
    return DecodePngBytesWithStb(bytes, size);
#else
    return DecodePngBytesWithLibpng(bytes, size);
#endif
}

namespace {
// Why bytes that were read gave no picture, in the user's terms.
const char* damageOf(const DataFile& file) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size == 0) return "empty file";
    if (file.size < sizeof SIGNATURE || std::memcmp(file.bytes, SIGNATURE, sizeof SIGNATURE) != 0)
        return "not a PNG file";
    return "damaged PNG data";
}
}  // namespace

void WarnDamagedPicture(const char* name, const DataFile& file) {
    char path[DATA_PATH_CAPACITY];
    DataFilePath(name, path);
    std::fprintf(stderr, "vornikel: %s: damaged picture skipped (%s)\n", path, damageOf(file));
    std::fflush(stderr);
}

DecodedPicture DecodePng(const char* name) {
    DataFile file = ReadDataFile(name);
    DecodedPicture picture = DecodePngBytes(file.bytes, file.size);
    // A file that could not be read has already said so; one that was read but does not
    // decode is skipped as an empty texture, and this line is its only trace.
    if (!picture.pixels && file.bytes) WarnDamagedPicture(name, file);
    FreeDataFile(file);
    return picture;
}

void FreePicture(DecodedPicture& picture) {
    std::free(picture.pixels);
    picture = DecodedPicture{nullptr, 0, 0};
}

void GreyToAlpha(int rows, uint8_t* pixels, int pixelsPerRow) {
    size_t count = size_t(rows) * size_t(pixelsPerRow);
    for (size_t p = 0; p < count; ++p) {
        uint8_t* pixel = pixels + 4 * p;
        pixel[3] = uint8_t((pixel[0] + pixel[1] + pixel[2]) / 3);
    }
}

void ForceOpaque(DecodedPicture& picture) {
    size_t count = size_t(picture.width) * size_t(picture.height);
    for (size_t p = 0; p < count; ++p) picture.pixels[4 * p + 3] = 255;
}

void NoiseFileName(int index, char* name) { std::snprintf(name, 16, "noise%02i.png", index); }
