// A reader of .ico files and of the pictures inside them, for the checks of the Windows
// program's icon (the generator's file, and the copy compiled into vornikel.exe): the
// directory, each 32-bit bitmap with its transparency mask, and PNG pictures (libpng).
#pragma once
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace icon_file {

inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// One entry of an icon directory: the size it claims (256 is stored as 0) and its bytes.
struct Entry {
    int width = 0, height = 0, bitCount = 0;
    std::vector<uint8_t> bytes;
};

// The entries of a .ico file; false with the reason in *error when it is not one, or an
// entry's bytes lie outside the file or overlap the directory.
inline bool readIconFile(const std::vector<uint8_t>& file, std::vector<Entry>* entries, std::string* error) {
    entries->clear();
    if (file.size() < 6 || le16(file, 0) != 0 || le16(file, 2) != 1) {
        *error = "no icon header";
        return false;
    }
    const size_t count = le16(file, 4), directoryEnd = 6 + 16 * count;
    if (count == 0 || file.size() < directoryEnd) {
        *error = "the directory is empty or cut short";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 16 * i;
        Entry entry;
        entry.width = file[at] ? file[at] : 256;
        entry.height = file[at + 1] ? file[at + 1] : 256;
        entry.bitCount = int(le16(file, at + 6));
        const size_t size = le32(file, at + 8), offset = le32(file, at + 12);
        if (offset < directoryEnd || offset > file.size() || size > file.size() - offset) {
            *error = "entry " + std::to_string(i) + " lies outside the file";
            return false;
        }
        entry.bytes.assign(file.begin() + long(offset), file.begin() + long(offset + size));
        entries->push_back(entry);
    }
    return true;
}

// A decoded icon picture: straight RGBA rows top-down.
struct Picture {
    int width = 0, height = 0;
    bool png = false;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Decodes an entry's bytes: a PNG, or a 32-bit bitmap whose mask must mark exactly the
// pixels of alpha 0 as transparent. False with the reason in *error otherwise.
inline bool decodePicture(const std::vector<uint8_t>& bytes, Picture* picture, std::string* error) {
    *picture = Picture{};
    static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
            *error = "a PNG libpng cannot read";
            return false;
        }
        image.format = PNG_FORMAT_RGBA;
        picture->rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, picture->rgba.data(), 0, nullptr)) {
            *error = "a damaged PNG";
            return false;
        }
        picture->width = int(image.width);
        picture->height = int(image.height);
        picture->png = true;
        return true;
    }
    if (bytes.size() < 40 || le32(bytes, 0) != 40) {
        *error = "neither a PNG nor a bitmap with a 40-byte header";
        return false;
    }
    const int w = int(le32(bytes, 4)), doubled = int(le32(bytes, 8));
    if (w <= 0 || w > 256 || doubled != 2 * w || le16(bytes, 12) != 1 || le16(bytes, 14) != 32 ||
        le32(bytes, 16) != 0) {
        *error = "not an uncompressed square 32-bit bitmap of twice its height (colour and mask)";
        return false;
    }
    const int h = w;
    const size_t maskRow = size_t(w + 31) / 32 * 4, colourBytes = size_t(w) * h * 4;
    if (bytes.size() != 40 + colourBytes + maskRow * h) {
        *error = "the bitmap's size is not its header, colours and mask";
        return false;
    }
    picture->width = w;
    picture->height = h;
    picture->rgba.resize(colourBytes);
    for (int y = 0; y < h; ++y) {
        const size_t row = size_t(h - 1 - y);  // stored bottom-up
        for (int x = 0; x < w; ++x) {
            const uint8_t* bgra = &bytes[40 + (row * w + x) * 4];
            uint8_t* rgba = &picture->rgba[(size_t(y) * w + x) * 4];
            rgba[0] = bgra[2];
            rgba[1] = bgra[1];
            rgba[2] = bgra[0];
            rgba[3] = bgra[3];
            const uint8_t maskByte = bytes[40 + colourBytes + row * maskRow + size_t(x / 8)];
            const bool transparent = (maskByte & (0x80 >> (x % 8))) != 0;
            if (transparent != (bgra[3] == 0)) {
                *error = "the mask and the alpha disagree at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                return false;
            }
        }
    }
    return true;
}

}  // namespace icon_file
