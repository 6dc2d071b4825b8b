/*
 * Loads one font face through FreeType and uses it to measure text and to add its glyphs to a
 * coverage mask. Size and transform are state kept on the shared face, so measuring and drawing
 * both go through setSize before they load a glyph. Text is read byte by byte, each byte being one
 * character code. Without a loaded face, measuring gives 0 and drawing leaves the mask untouched.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace datagen {

namespace {
FT_Library lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }
}  // namespace

Font::Font(const std::string& path) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    library_ = library;
    FT_Face f = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &f) != 0) return;
    face_ = f;
}

Font::~Font() {
    // The face goes first: closing the library also frees the faces opened from it.
    if (face_) FT_Done_Face(face(face_));
    if (library_) FT_Done_FreeType(lib(library_));
}

// Sizes are set at 64x the pixel size in 26.6 units; the stretch and the sub-pixel pen
// position go into the transform, so glyph outlines are placed exactly.
void Font::setSize(float pixelSize, float stretch, float penX, float penY) {
    // At 72 dpi one point equals one pixel, so the size needs no further conversion.
    FT_Set_Char_Size(face(face_), FT_F26Dot6(std::lround(pixelSize * 64.0f)), 0, 72, 72);
    // 16.16 fixed point: a stretch of 1.5 becomes 98304, while 0x10000 keeps the height unscaled.
    FT_Matrix matrix{FT_Fixed(std::lround(stretch * 65536.0f)), 0, 0, 0x10000};
    FT_Vector delta{FT_Pos(std::lround(penX * 64.0f)), FT_Pos(std::lround(penY * 64.0f))};
    FT_Set_Transform(face(face_), &matrix, &delta);
}

float Font::measure(const std::string& text, float pixelSize, float stretch, float tracking) {
    if (!face_) return 0.0f;
    setSize(pixelSize, stretch, 0.0f, 0.0f);
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        if (FT_Load_Char(face(face_), FT_ULong((unsigned char)text[i]), FT_LOAD_NO_HINTING) != 0) continue;
        // The advance has already been through the matrix, so it includes the stretch.
        width += float(face(face_)->glyph->advance.x) / 64.0f;
        // Tracking counts only between characters, so a single letter measures without it.
        if (i + 1 < text.size()) width += tracking;
    }
    return width;
}

float Font::capHeight(float pixelSize) {
    if (!face_) return 0.0f;
    setSize(pixelSize, 1.0f, 0.0f, 0.0f);
    if (FT_Load_Char(face(face_), 'H', FT_LOAD_NO_HINTING) != 0) return pixelSize * 0.73f;
    return float(face(face_)->glyph->metrics.height) / 64.0f;
}

void Font::draw(Mask& mask, const std::string& text, float x, float baseline, float pixelSize,
                float stretch, float tracking) {
    if (!face_) return;
    float pen = x;
    for (unsigned char c : text) {
        // The fractional pen position is part of the transform; whole pixels are added
        // when the bitmap is placed.
        float penX = std::floor(pen), penY = std::floor(baseline);
        // FreeType's y axis points up and the mask's down, hence the minus: baseline 100.25 gives
        // an offset of -0.25.
        setSize(pixelSize, stretch, pen - penX, -(baseline - penY));
        if (FT_Load_Char(face(face_), FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
        FT_GlyphSlot g = face(face_)->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        int left = int(penX) + g->bitmap_left;
        int top = int(penY) - g->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                int px = left + int(col), py = top + int(row);
                if (px < 0 || py < 0 || px >= mask.width || py >= mask.height) continue;
                float v = bitmap.buffer[row * unsigned(bitmap.pitch) + col] / 255.0f;
                float& m = mask.at(px, py);
                // Overlapping glyphs add up but stop at full coverage: 0.7 + 0.6 gives 1.
                m = m + v > 1.0f ? 1.0f : m + v;
            }
        }
        pen += float(g->advance.x) / 64.0f + tracking;
    }
}

}  // namespace datagen
