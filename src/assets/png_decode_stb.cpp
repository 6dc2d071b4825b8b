// PNG decoding with stb_image from a buffer in memory: the Windows build's decoder, held
// to the same pixels and the same refusals as the libpng one. stb_image never looks at
// the chunk checksums, which libpng checks, so the chunks are walked here first and a
// file libpng would refuse is refused before stb_image sees it.
#include <algorithm>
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

// A stretch of the file that stb_image gets in another form: without it (`replacement`
// empty), or as `replacement`.
struct Edit {
    size_t start, length;
    std::vector<uint8_t> replacement;
};

// What the chunk walk learnt about a file that libpng would read.
struct ChunkSurvey {
    bool hasAlpha = false;    // a colour type with alpha, or a transparency chunk libpng uses
    std::vector<Edit> edits;  // in file order
};

// A whole chunk: length, type, `data` and its checksum.
std::vector<uint8_t> chunkWithData(const char* type, const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> chunk(12 + size_t(length));
    for (int i = 0; i < 4; ++i) chunk[size_t(i)] = uint8_t(length >> (24 - 8 * i));
    std::memcpy(chunk.data() + 4, type, 4);
    if (length > 0) std::memcpy(chunk.data() + 8, data, length);
    const uint32_t crc = chunkCrc(chunk.data() + 4, 4 + size_t(length));
    for (int i = 0; i < 4; ++i) chunk[8 + size_t(length) + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return chunk;
}

// libpng keeps a palette of 256 entries, black beyond the file's own; stb_image reads only
// the file's, so an index past them would read undefined colours. The palette chunk is
// handed over padded to 256 entries.
std::vector<uint8_t> paddedPalette(const uint8_t* colours, uint32_t length) {
    std::vector<uint8_t> entries(768, 0);
    std::memcpy(entries.data(), colours, length);
    return chunkWithData("PLTE", entries.data(), 768);
}

// The bit depths each colour type allows: grey 1-16, true colour 8 or 16, palette 1-8,
// grey with alpha and true colour with alpha 8 or 16.
bool validDepthForColourType(int bitDepth, int colourType) {
    const bool wide = bitDepth == 8 || bitDepth == 16;
    const bool narrow = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    switch (colourType) {
    case 0: return narrow || bitDepth == 16;
    case 3: return narrow;
    case 2:
    case 4:
    case 6: return wide;
    default: return false;
    }
}

bool isChunk(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Walks the chunks from the signature to IEND the way libpng reads them. False for what
// libpng refuses: a chunk cut short or longer than 2^31 - 1, a type that is not four
// letters, an unknown critical chunk or a failed checksum on a critical one, a first
// chunk other than a well-formed header (a bit depth its colour type allows, methods 0,
// no or Adam7 interlacing), an empty or oversized picture, a second palette before the
// image data, a file that ends before IEND. What libpng skips with a warning is listed
// for removal: ancillary chunks with a failed checksum, palettes after the image data,
// in grey pictures or malformed in true-colour ones, and transparency chunks that are
// misplaced, repeated, of the wrong length or on a picture with alpha (stb_image would
// refuse the file for most of these); a grey key wider than the bit depth is cut to it.
bool surveyChunks(const uint8_t* bytes, size_t size, ChunkSurvey* survey) {
    size_t at = SIGNATURE_SIZE;
    bool first = true, seenPalette = false, seenImageData = false, seenTransparency = false;
    int colourType = -1, bitDepth = 0;
    uint32_t paletteEntries = 0;
    while (true) {
        if (size - at < 12) return false;
        const uint32_t length = readBe32(bytes + at);
        if (length > 0x7FFFFFFFu || size - at - 12 < length) return false;
        const uint8_t* type = bytes + at + 4;
        const uint8_t* data = type + 4;
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3])) return false;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && !isChunk(type, "IHDR") && !isChunk(type, "PLTE") && !isChunk(type, "IDAT") &&
            !isChunk(type, "IEND")) {
            return false;
        }
        const bool intact = chunkCrc(type, 4 + size_t(length)) == readBe32(data + length);
        if (!intact && critical) return false;
        const size_t whole = 12 + size_t(length);
        if (first) {
            if (!isChunk(type, "IHDR") || length != 13) return false;
            const uint32_t width = readBe32(data), height = readBe32(data + 4);
            if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return false;
            bitDepth = data[8];
            colourType = data[9];
            if (!validDepthForColourType(bitDepth, colourType) || data[10] != 0 || data[11] != 0 || data[12] > 1) {
                return false;
            }
            survey->hasAlpha = colourType == 4 || colourType == 6;
            first = false;
        } else if (!intact) {
            survey->edits.push_back(Edit{at, whole, {}});
        } else if (isChunk(type, "PLTE")) {
            const bool wellFormed = length % 3 == 0 && length <= 768;
            if (seenImageData) {
                survey->edits.push_back(Edit{at, whole, {}});
            } else if (seenPalette) {
                return false;
            } else if (colourType == 3) {
                if (!wellFormed || length == 0) return false;
                paletteEntries = std::min(length / 3, bitDepth <= 8 ? 1u << bitDepth : 256u);
                if (length < 768) survey->edits.push_back(Edit{at, whole, paddedPalette(data, length)});
            } else if ((colourType & 2) == 0 || !wellFormed) {
                // ignored in grey pictures; a malformed suggested palette is skipped
                survey->edits.push_back(Edit{at, whole, {}});
            }
            seenPalette = !seenImageData;
        } else if (isChunk(type, "IDAT")) {
            seenImageData = true;
        } else if (isChunk(type, "tRNS")) {
            const bool usable =
                !seenImageData && !seenTransparency &&
                ((colourType == 0 && length == 2) || (colourType == 2 && length == 6) ||
                 (colourType == 3 && seenPalette && length >= 1 && length <= paletteEntries));
            if (!usable) {
                survey->edits.push_back(Edit{at, whole, {}});
            } else {
                survey->hasAlpha = seenTransparency = true;
                // libpng compares grey below 8 bits with the key's low bits only.
                const uint32_t largest = (1u << bitDepth) - 1;
                const uint32_t key = (uint32_t(data[0]) << 8) | data[1];
                if (colourType == 0 && bitDepth < 8 && key > largest) {
                    const uint8_t low[2] = {0, uint8_t(data[1] & largest)};
                    survey->edits.push_back(Edit{at, whole, chunkWithData("tRNS", low, 2)});
                }
            }
        } else if (isChunk(type, "IEND")) {
            return true;
        }
        at += whole;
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
    // stb_image would read a skipped chunk as if it were whole: it gets an edited copy.
    std::vector<uint8_t> edited;
    if (!survey.edits.empty()) {
        size_t from = 0;
        for (const Edit& edit : survey.edits) {
            edited.insert(edited.end(), bytes + from, bytes + edit.start);
            edited.insert(edited.end(), edit.replacement.begin(), edit.replacement.end());
            from = edit.start + edit.length;
        }
        edited.insert(edited.end(), bytes + from, bytes + size);
        if (edited.size() > size_t(INT_MAX)) return empty;
        bytes = edited.data();
        size = edited.size();
    }
    int width = 0, height = 0, channelsInFile = 0;
    uint8_t* pixels = stbi_load_from_memory(bytes, int(size), &width, &height, &channelsInFile, 4);
    if (!pixels) return empty;
    toBottomUpLayout(pixels, width, height, survey.hasAlpha);
    return DecodedPicture{pixels, width, height};
}
