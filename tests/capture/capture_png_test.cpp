// The capture's PNG writer, read back through libpng (which checks the signature, every
// critical chunk's CRC and the zlib stream): each filter, zlib setting and pixel layout
// must give back exactly the pixels it was given.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/capture_png.h"

namespace {

// Decodes PNG bytes to top-down RGB with libpng; false when libpng rejects them.
bool decodeRgb(const PngBytes& bytes, int* width, int* height, std::vector<uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data, bytes.size)) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

// Top-down RGB with smooth gradients, hard edges and noise, so that every filter's
// arithmetic (including wrap-around below zero and Paeth's three-way choice) is exercised.
std::vector<uint8_t> testPicture(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(((x / 3 + y / 2) & 1) ? 250 : 3);
            p[2] = static_cast<uint8_t>(noise >> 24);
        }
    }
    return rgb;
}

TEST(CapturePng, EveryFilterAndZlibSettingGivesBackThePixels) {
    const PngSettings settings[] = {
        {PngFilter::None, 1, Z_DEFAULT_STRATEGY}, {PngFilter::Sub, 1, Z_RLE},
        {PngFilter::Up, 1, Z_RLE},                {PngFilter::Average, 6, Z_FILTERED},
        {PngFilter::Paeth, 9, Z_DEFAULT_STRATEGY}, {PngFilter::Adaptive, 1, Z_DEFAULT_STRATEGY},
        {PngFilter::Up, 0, Z_DEFAULT_STRATEGY},   CAPTURE_PNG_SETTINGS,
    };
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 5}, {37, 19}, {160, 90}};
    for (const PngSettings& s : settings) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << "filter " << static_cast<int>(s.filter) << " level "
                                              << s.zlibLevel << " strategy " << s.zlibStrategy << ", "
                                              << size[0] << "x" << size[1]);
            const int w = size[0], h = size[1];
            std::vector<uint8_t> rgb = testPicture(w, h);
            PngEncoder* encoder = createPngEncoder(w, h, s);
            ASSERT_NE(encoder, nullptr);
            // Twice through one encoder: its reset between frames must leave nothing behind.
            for (int pass = 0; pass < 2; ++pass) {
                PngBytes bytes = encodePng(encoder, PngSource{rgb.data(), w * 3, 3, w, h});
                ASSERT_NE(bytes.data, nullptr);
                int dw = 0, dh = 0;
                std::vector<uint8_t> decoded;
                ASSERT_TRUE(decodeRgb(bytes, &dw, &dh, &decoded));
                EXPECT_EQ(dw, w);
                EXPECT_EQ(dh, h);
                EXPECT_TRUE(decoded == rgb) << "pass " << pass;
            }
            destroyPngEncoder(encoder);
        }
    }
}

// OpenGL's read-back: 4 bytes a pixel, rows bottom-up. The fourth byte is dropped and the
// picture comes out top-down, the same file as from the RGB rows.
TEST(CapturePng, BottomUpFourBytePixelsGiveTheSameFileAsTopDownRgb) {
    const int w = 33, h = 17;
    std::vector<uint8_t> rgb = testPicture(w, h);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* from = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            uint8_t* to = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
            std::memcpy(to, from, 3);
            to[3] = static_cast<uint8_t>(x * 7 + y);  // must not reach the file
        }
    }
    PngEncoder* encoder = createPngEncoder(w, h, CAPTURE_PNG_SETTINGS);
    ASSERT_NE(encoder, nullptr);
    PngBytes fromRgb = encodePng(encoder, PngSource{rgb.data(), w * 3, 3, w, h});
    ASSERT_NE(fromRgb.data, nullptr);
    std::vector<uint8_t> expected(fromRgb.data, fromRgb.data + fromRgb.size);
    const uint8_t* topRow = rgba.data() + static_cast<size_t>(h - 1) * w * 4;
    PngBytes fromRgba = encodePng(encoder, PngSource{topRow, -w * 4, 4, w, h});
    ASSERT_NE(fromRgba.data, nullptr);
    EXPECT_TRUE(std::vector<uint8_t>(fromRgba.data, fromRgba.data + fromRgba.size) == expected);
    destroyPngEncoder(encoder);
}

}  // namespace
