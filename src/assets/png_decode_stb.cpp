// PNG decoding with stb_image from a buffer in memory: the Windows build's decoder, held
// to the same pixels and the same refusals as the libpng one. stb_image never looks at
// the chunk checksums, which libpng checks, so the chunks are walked here first and a
// file libpng would refuse is refused before stb_image sees it.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/png_decoders.h"

// Only the PNG reader, from memory; its buffers come from malloc, so a decoded picture
// is handed to the caller as it is and released by FreePicture's free.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Pictures above this many pixels on a side are refused as damaged, as by libpng's decoder.
constexpr uint32_t MAX_SIDE = 16384;
constexpr size_t SIGNATURE_SIZE = 8;
constexpr uint8_t SIGNATURE[SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The chunk checksum: CRC-32, reflected polynomial 0xEDB88320, register and result inverted.
struct CrcTable {
    uint32_t entries[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            entries[i] = r;
        }
    }
};

uint32_t chunkCrc(const uint8_t* typeAndData, size_t length) {
    static const CrcTable table;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = table.entries[(crc ^ typeAndData[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ByteRange {
    size_t start, length;
};

// What the chunk walk learnt about a file libpng would read.
struct ChunkSurvey {
    bool hasAlpha = false;  // a colour type with alpha, or a transparency chunk
    std::vector<ByteRange> dropped;  // ancillary chunks with a failed checksum, which libpng skips
};

// Walks the chunks from the signature to IEND the way libpng reads them. False for what
// libpng refuses: a chunk cut short or longer than 2^31 - 1, a type that is not four
// letters, a failed checksum on a critical chunk, a first chunk other than the header,
// an empty or oversized picture, a file that ends before IEND.
bool surveyChunks(const uint8_t* bytes, size_t size, ChunkSurvey* survey) {
    size_t at = SIGNATURE_SIZE;
    bool first = true;
    int colourType = -1;
    while (true) {
        if (size - at < 12) return false;
        const uint32_t length = readBe32(bytes + at);
        if (length > 0x7FFFFFFFu || size - at - 12 < length) return false;
        const uint8_t* type = bytes + at + 4;
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3])) return false;
        const bool critical = (type[0] & 0x20) == 0;
        const bool intact = chunkCrc(type, 4 + size_t(length)) == readBe32(type + 4 + length);
        if (!intact && critical) return false;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !intact) return false;
            const uint32_t width = readBe32(type + 4), height = readBe32(type + 8);
            if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return false;
            colourType = type[4 + 9];
            survey->hasAlpha = colourType == 4 || colourType == 6;
            first = false;
        } else if (!intact) {
            survey->dropped.push_back(ByteRange{at, 12 + size_t(length)});
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            survey->hasAlpha = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return true;
        }
        at += 12 + size_t(length);
    }
}

// Row y of the picture moves to row height - 1 - y, and pictures without alpha get alpha 0.
void toBottomUpLayout(uint8_t* pixels, int width, int height, bool keepAlpha) {
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> spare(rowBytes);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* top = pixels + size_t(y) * rowBytes;
        uint8_t* bottom = pixels + size_t(height - 1 - y) * rowBytes;
        std::memcpy(spare.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, spare.data(), rowBytes);
    }
    if (keepAlpha) return;
    const size_t count = size_t(width) * size_t(height);
    for (size_t p = 0; p < count; ++p) pixels[4 * p + 3] = 0;
}

}  // namespace

DecodedPicture DecodePngBytesWithStb(const uint8_t* bytes, size_t size) {
    DecodedPicture empty{nullptr, 0, 0};
    if (!bytes || size < SIGNATURE_SIZE || size > size_t(INT_MAX)) return empty;
    if (std::memcmp(bytes, SIGNATURE, SIGNATURE_SIZE) != 0) return empty;
    ChunkSurvey survey;
    if (!surveyChunks(bytes, size, &survey)) return empty;
    // stb_image would read a skipped chunk as if it were whole: hand it a copy without them.
    std::vector<uint8_t> kept;
    if (!survey.dropped.empty()) {
        size_t from = 0;
        for (const ByteRange& range : survey.dropped) {
            kept.insert(kept.end(), bytes + from, bytes + range.start);
            from = range.start + range.length;
        }
        kept.insert(kept.end(), bytes + from, bytes + size);
        bytes = kept.data();
        size = kept.size();
    }
    int width = 0, height = 0, channelsInFile = 0;
    uint8_t* pixels = stbi_load_from_memory(bytes, int(size), &width, &height, &channelsInFile, 4);
    if (!pixels) return empty;
    toBottomUpLayout(pixels, width, height, survey.hasAlpha);
    return DecodedPicture{pixels, width, height};
}
