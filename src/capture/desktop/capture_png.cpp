/*
 * Turns rows of pixels into a complete PNG file in one buffer, sized once for the largest result.
 * createPngEncoder sets up the zlib stream and the buffers, and encodePng can then run once per
 * picture, resetting the stream each time. It converts each row to RGB, filters it against the row
 * above and feeds it to deflate; the IDAT length and CRC are filled in afterwards, when the
 * compressed size is known. The encoder holds all the changing state, so two threads must not use
 * the same one at once.
 */
#include "capture/capture_png.h"

#include <zlib.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

const PngSettings CAPTURE_PNG_SETTINGS = {PngFilter::Up, 1, Z_RLE};

struct PngEncoder {
    int width = 0, height = 0;
    PngSettings settings{};
    size_t rowBytes = 0;              // 3 * width
    std::vector<uint8_t> previous;    // the row above as RGB (zeros above the top row)
    std::vector<uint8_t> current;     // this row as RGB
    std::vector<uint8_t> filtered;    // filter byte + filtered row, one per filter type
    std::vector<uint8_t> file;        // room for the largest PNG of this size
    z_stream stream{};
    bool streamReady = false;
};

namespace {

constexpr size_t HEADER_BYTES = 8 + 25 + 8;  // signature, IHDR chunk, IDAT length and type
constexpr size_t TRAILER_BYTES = 4 + 12;     // IDAT CRC, IEND chunk

void putBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes a chunk's CRC after its type and data (`chunk` points at the length field).
void sealChunk(uint8_t* chunk, uint32_t dataBytes) {
    // PNG's CRC covers the type and the data but not the length, hence the start at + 4 and the 4
    // extra bytes.
    uint32_t crc = static_cast<uint32_t>(crc32(0L, chunk + 4, 4 + dataBytes));
    putBe32(chunk + 8 + dataBytes, crc);
}

// The Paeth predictor: of left, above and upper-left, the one closest to left + above - upper-left.
inline uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Filters `cur` (with `prev` above it) by `type` into out[0] (the type byte) and out[1..n].
void filterRow(PngFilter type, const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out) {
    out[0] = static_cast<uint8_t>(type);
    uint8_t* o = out + 1;
    switch (type) {
    case PngFilter::None:
        std::memcpy(o, cur, n);
        break;
    case PngFilter::Sub:
        for (size_t i = 0; i < 3 && i < n; ++i) o[i] = cur[i];
        for (size_t i = 3; i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - cur[i - 3]);
        break;
    case PngFilter::Up:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - prev[i]);
        break;
    case PngFilter::Average:
        for (size_t i = 0; i < 3 && i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
        for (size_t i = 3; i < n; ++i)
            o[i] = static_cast<uint8_t>(cur[i] - ((cur[i - 3] + prev[i]) >> 1));
        break;
    case PngFilter::Paeth:
        for (size_t i = 0; i < 3 && i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - prev[i]);
        for (size_t i = 3; i < n; ++i)
            o[i] = static_cast<uint8_t>(cur[i] - paeth(cur[i - 3], prev[i], prev[i - 3]));
        break;
    case PngFilter::Adaptive:
        assert(!"filterRow takes a concrete filter; the adaptive choice is made by the caller");
        break;
    }
}

// The size measure of libpng's adaptive choice: the filtered bytes read as signed values.
uint64_t absoluteSum(const uint8_t* filteredRow, size_t n) {
    uint64_t sum = 0;
    // A byte of 3 counts 3, and one of 255, a difference of -1, counts 1.
    for (size_t i = 0; i < n; ++i) sum += filteredRow[i] < 128 ? filteredRow[i] : 256 - filteredRow[i];
    return sum;
}

// Copies one source row into RGB.
void toRgb(const uint8_t* src, int bytesPerPixel, int width, uint8_t* rgb) {
    if (bytesPerPixel == 3) {
        std::memcpy(rgb, src, static_cast<size_t>(width) * 3);
        return;
    }
    for (int x = 0; x < width; ++x, src += 4, rgb += 3) {
        rgb[0] = src[0];
        rgb[1] = src[1];
        rgb[2] = src[2];
    }
}

}  // namespace

PngEncoder* createPngEncoder(int width, int height, const PngSettings& settings) {
    assert(width >= 1 && height >= 1 && width <= 16384 && height <= 16384 &&
           "createPngEncoder: sizes from 1 to 16384");
    PngEncoder* e = new PngEncoder;
    e->width = width;
    e->height = height;
    e->settings = settings;
    e->rowBytes = static_cast<size_t>(width) * 3;
    e->previous.assign(e->rowBytes, 0);
    e->current.assign(e->rowBytes, 0);
    // Five slots let encodePng keep the best candidate while it tries the others; a fixed filter
    // uses only the first.
    e->filtered.assign((e->rowBytes + 1) * 5, 0);
    if (deflateInit2(&e->stream, settings.zlibLevel, Z_DEFLATED, 15, 8, settings.zlibStrategy) != Z_OK) {
        delete e;
        return nullptr;
    }
    e->streamReady = true;
    const uLong raw = static_cast<uLong>((e->rowBytes + 1) * static_cast<size_t>(height));
    // deflateBound comes after deflateInit2 because the bound depends on the stream's settings.
    // With room for the worst case, encodePng needs no loop that empties the output. The largest
    // raw size, 16,384 * 49,153 bytes, still fits a 32-bit uLong.
    e->file.resize(HEADER_BYTES + deflateBound(&e->stream, raw) + TRAILER_BYTES);
    return e;
}

void destroyPngEncoder(PngEncoder* encoder) {
    if (!encoder) return;
    if (encoder->streamReady) deflateEnd(&encoder->stream);
    delete encoder;
}

PngBytes encodePng(PngEncoder* e, const PngSource& source) {
    assert(source.width == e->width && source.height == e->height &&
           (source.bytesPerPixel == 3 || source.bytesPerPixel == 4) &&
           "encodePng: the picture must have the encoder's size, 3 or 4 bytes a pixel");
    const PngBytes failed{nullptr, 0};
    // Starts a new zlib stream but keeps its memory and settings, so one encoder serves many
    // pictures.
    if (deflateReset(&e->stream) != Z_OK) return failed;
    uint8_t* out = e->file.data();

    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(out, SIGNATURE, 8);
    uint8_t* ihdr = out + 8;
    putBe32(ihdr, 13);
    std::memcpy(ihdr + 4, "IHDR", 4);
    putBe32(ihdr + 8, static_cast<uint32_t>(e->width));
    putBe32(ihdr + 12, static_cast<uint32_t>(e->height));
    ihdr[16] = 8;  // bit depth
    ihdr[17] = 2;  // colour type: RGB
    ihdr[18] = 0;  // deflate
    ihdr[19] = 0;  // adaptive filtering (a type byte per row)
    ihdr[20] = 0;  // no interlace
    sealChunk(ihdr, 13);
    uint8_t* idat = out + 8 + 25;
    std::memcpy(idat + 4, "IDAT", 4);

    const size_t n = e->rowBytes;
    const size_t capacity = e->file.size() - HEADER_BYTES - TRAILER_BYTES;
    e->stream.next_out = out + HEADER_BYTES;
    e->stream.avail_out = static_cast<uInt>(capacity);
    // After an earlier picture this still holds its last row, while PNG takes the row above the
    // top as zeros.
    std::fill(e->previous.begin(), e->previous.end(), uint8_t{0});
    for (int y = 0; y < e->height; ++y) {
        toRgb(source.top + source.rowStride * y, source.bytesPerPixel, e->width, e->current.data());
        const uint8_t* row = e->filtered.data();
        if (e->settings.filter == PngFilter::Adaptive) {
            uint64_t best = UINT64_MAX;
            for (int type = 0; type < 5; ++type) {
                uint8_t* candidate = e->filtered.data() + static_cast<size_t>(type) * (n + 1);
                filterRow(static_cast<PngFilter>(type), e->current.data(), e->previous.data(), n, candidate);
                uint64_t sum = absoluteSum(candidate + 1, n);
                // With a strict comparison a tie stays with the lower filter number.
                if (sum < best) {
                    best = sum;
                    row = candidate;
                }
            }
        } else {
            filterRow(e->settings.filter, e->current.data(), e->previous.data(), n, e->filtered.data());
        }
        e->stream.next_in = const_cast<Bytef*>(row);
        e->stream.avail_in = static_cast<uInt>(n + 1);
        // Input left over would mean that the output room ran out and part of the row is missing.
        if (deflate(&e->stream, Z_NO_FLUSH) != Z_OK || e->stream.avail_in != 0) return failed;
        // This row becomes the one above for the next y without a copy; toRgb then overwrites the
        // older buffer.
        e->current.swap(e->previous);
    }
    if (deflate(&e->stream, Z_FINISH) != Z_STREAM_END) return failed;

    const size_t compressed = capacity - e->stream.avail_out;
    // A PNG chunk length may not exceed 2^31 - 1.
    if (compressed > 0x7FFFFFFFu) return failed;
    putBe32(idat, static_cast<uint32_t>(compressed));
    sealChunk(idat, static_cast<uint32_t>(compressed));
    uint8_t* iend = idat + 12 + compressed;
    putBe32(iend, 0);
    std::memcpy(iend + 4, "IEND", 4);
    sealChunk(iend, 0);
    // 1,000 compressed bytes give 41 + 1,000 + 16 = 1,057 in all. The pointer leads into the
    // encoder's own buffer, so destroyPngEncoder ends its use as well.
    return PngBytes{out, HEADER_BYTES + compressed + TRAILER_BYTES};
}
