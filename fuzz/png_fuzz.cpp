// PNG pictures: DecodePngBytes on any bytes. A picture comes back whole (every promised
// pixel inside the buffer, sides within the decoder's limit) or empty; the start-up
// loaders' pixel passes run over what comes back.
//
// Every PNG chunk ends with a CRC-32 that libpng checks, so almost every mutation would
// be refused at the first damaged chunk. The custom mutator therefore recomputes the
// checksum of every whole chunk after most mutations (seven in eight), letting damaged
// headers, palettes and image data through to the decoder; the rest keep their bad sums
// so the refusal path stays covered too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "assets/assets.h"
#include "fuzz_check.h"

namespace {

uint32_t readBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Chunks follow the 8-byte signature: length (big-endian), type, data, CRC-32 of type
// and data.
void fixChunkChecksums(uint8_t* data, size_t size) {
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = readBe32(data + at);
        if (length > size - at - 12) return;
        const uint32_t crc = uint32_t(crc32(0, data + at + 4, uInt(length + 4)));
        uint8_t* field = data + at + 8 + length;
        for (int i = 0; i < 4; ++i) field[i] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0) fixChunkChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedPicture picture = DecodePngBytes(data, size);
    if (!picture.pixels) {
        FUZZ_CHECK(picture.width == 0 && picture.height == 0);
        return 0;
    }
    FUZZ_CHECK(picture.width > 0 && picture.width <= 16384);
    FUZZ_CHECK(picture.height > 0 && picture.height <= 16384);
    // Touches every byte of width * height pixels: AddressSanitizer stops a short buffer.
    GreyToAlpha(picture.height, picture.pixels, picture.width);
    ForceOpaque(picture);
    FUZZ_CHECK(picture.pixels[4 * (size_t(picture.width) * size_t(picture.height) - 1) + 3] == 255);
    FreePicture(picture);
    FUZZ_CHECK(picture.pixels == nullptr);
    return 0;
}
