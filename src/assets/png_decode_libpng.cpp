// PNG decoding with libpng from a buffer in memory: the Linux build's decoder. libpng
// reports errors by longjmp; everything that lives across the jump is either owned by the
// Decoder record (freed after the jump) or volatile.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "assets/png_decoders.h"

namespace {

// Pictures above this many pixels on a side are refused as damaged.
constexpr png_uint_32 MAX_SIDE = 16384;

struct MemoryReader {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) png_error(png, "truncated");
    std::memcpy(out, reader->bytes + reader->position, length);
    reader->position += length;
}

// Errors end the decode silently; warnings are dropped.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    ~Decoder() {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Runs under setjmp: returns true with decoder->pixels filled, or longjmps out.
bool decodeInto(Decoder* decoder, MemoryReader* reader, int* width, int* height) {
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    png_set_read_fn(png, reader, readFromMemory);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) return false;

    // Plain 8-bit true-colour and grey pictures are read in their own layout and widened
    // here, which is several times faster than libpng's per-pixel transforms; everything
    // else (palette, fewer or more bits, transparency chunk, interlacing) goes through them.
    bool plain = bitDepth == 8 && interlace == PNG_INTERLACE_NONE &&
                 !png_get_valid(png, info, PNG_INFO_tRNS) && colourType != PNG_COLOR_TYPE_PALETTE;
    int channels = 4;
    if (plain) {
        channels = png_get_channels(png, info);
    } else {
        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (bitDepth == 16) png_set_strip_16(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
        }
        // Pictures without alpha get alpha 0; the loaders that need it opaque set 255 later.
        png_set_add_alpha(png, 0x00, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * size_t(channels)) return false;

    decoder->pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
    decoder->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!decoder->pixels || !decoder->rows) return false;
    for (png_uint_32 y = 0; y < h; ++y) {  // the picture's top row goes last: bottom-up
        decoder->rows[y] = decoder->pixels + size_t(h - 1 - y) * w * 4;
    }
    if (channels == 4) {
        png_read_image(png, decoder->rows);
    } else {
        // Each row is read into the right-hand end of its own slot and widened in place
        // from left to right, which never overwrites a byte not yet read.
        for (png_uint_32 y = 0; y < h; ++y) {
            uint8_t* out = decoder->rows[y];
            uint8_t* in = out + size_t(w) * (4 - channels);
            png_read_row(png, in, nullptr);
            for (png_uint_32 x = 0; x < w; ++x, in += channels, out += 4) {
                uint8_t r = in[0], g = channels >= 3 ? in[1] : in[0], b = channels >= 3 ? in[2] : in[0];
                uint8_t a = channels == 2 ? in[1] : 0;
                out[0] = r;
                out[1] = g;
                out[2] = b;
                out[3] = a;
            }
        }
    }
    png_read_end(png, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace

DecodedPicture DecodePngBytesWithLibpng(const uint8_t* bytes, size_t size) {
    DecodedPicture empty{nullptr, 0, 0};
    if (!bytes || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return empty;
    Decoder decoder;
    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!decoder.png) return empty;
    decoder.info = png_create_info_struct(decoder.png);
    if (!decoder.info) return empty;
    MemoryReader reader{bytes, size, 0};
    int width = 0, height = 0;
    Decoder* volatile owner = &decoder;
    if (setjmp(png_jmpbuf(decoder.png))) {
        return empty;  // owner's destructor frees what was allocated before the error
    }
    if (!decodeInto(owner, &reader, &width, &height)) return empty;
    DecodedPicture picture{decoder.pixels, width, height};
    decoder.pixels = nullptr;  // handed to the caller
    return picture;
}
