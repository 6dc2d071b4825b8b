// PNG pictures that the tests make themselves, encoded in memory with libpng. Header-only;
// shared by the picture tests and the tests that compare the PNG decoders.
#pragma once
#include <png.h>

#include <cstdint>
#include <vector>

namespace fixture {

// `samples` holds the rows top-down in the colour type's own layout (palette indices,
// grey, grey + alpha, RGB or RGBA; 16-bit samples big-endian as PNG stores them).
// `paletteAlpha` and `colourKey` (grey, or red, green, blue) become a transparency chunk.
struct PngRecipe {
    int width, height, colourType, bitDepth;
    bool interlaced;
    std::vector<uint8_t> samples;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    std::vector<uint16_t> colourKey;
};

inline void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The encoded file; empty when libpng refuses the recipe.
inline std::vector<uint8_t> encodePng(const PngRecipe& recipe) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colourType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty()) png_set_PLTE(png, info, recipe.palette.data(), int(recipe.palette.size()));
    if (!recipe.paletteAlpha.empty()) {
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), int(recipe.paletteAlpha.size()), nullptr);
    }
    if (!recipe.colourKey.empty()) {
        png_color_16 key{};
        if (recipe.colourKey.size() == 1) {
            key.gray = recipe.colourKey[0];
        } else {
            key.red = recipe.colourKey[0];
            key.green = recipe.colourKey[1];
            key.blue = recipe.colourKey[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    size_t rowBytes = recipe.samples.size() / size_t(recipe.height);
    std::vector<png_bytep> rows(size_t(recipe.height));
    for (int y = 0; y < recipe.height; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(recipe.samples.data() + size_t(y) * rowBytes);
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace fixture
