/*
 * Decodes a PNG file with libpng's simplified API, filling the caller's picture only after the
 * whole decode has succeeded.
 */
#include "png_picture.h"

#include <png.h>

bool readPngPicture(const std::string& path, PngPicture* picture) {
    *picture = PngPicture{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must come before PNG_IMAGE_SIZE, which computes the buffer's size from this format.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->rgb = std::move(rgb);
    return true;
}
