// Text drawn with FreeType into coverage masks (0..1), for the pictures that carry words.
#pragma once
#include <string>

#include "image.h"

namespace datagen {

class Font {
public:
    // Loads a TrueType file; ok() is false when it cannot be read.
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool ok() const { return face_ != nullptr; }

    // Width in pixels of `text` at `pixelSize`, glyphs stretched horizontally by `stretch`
    // (advances plus letter spacing `tracking`, in pixels between glyphs).
    float measure(const std::string& text, float pixelSize, float stretch = 1.0f,
                  float tracking = 0.0f);
    // Cap height (height of "H") in pixels at `pixelSize`.
    float capHeight(float pixelSize);
    // Adds the coverage of `text` to `mask` with its baseline at y and its pen starting at x.
    void draw(Mask& mask, const std::string& text, float x, float baseline, float pixelSize,
              float stretch = 1.0f, float tracking = 0.0f);

private:
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    void setSize(float pixelSize, float stretch, float penX, float penY);
};

}  // namespace datagen
