/*
 * Turns a folder of numbered PNG files into an ordered list of paths, and decodes one such file
 * into RGB bytes. Listing picks out the file names that parse as frame numbers, sorts them and
 * accepts the list when the numbers run 0, 1, 2 and so on, so a file's place in the list is its
 * frame number. Decoding works from a path alone and shares no state with the listing. Both report
 * failure by returning false with a message in *error, and leave the caller's frame list or image
 * size as it was.
 */
#include "frame_folder.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {
// "00042.png" -> 42; -1 for any other name. Frame names have at least five digits.
long frameNumber(const std::string& name) {
    // Names shorter than four characters get 0 here, since the subtraction would wrap around in
    // size_t.
    const size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
    // At most nine digits pass, so the largest number is 999999999, which fits even a 32-bit long.
    if (name.size() < 9 || name.compare(dot, 4, ".png") != 0 || dot > 9) return -1;
    long n = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string frameName(long n) {
    char name[32];
    std::snprintf(name, sizeof name, "%05ld.png", n);
    return name;
}
}  // namespace

bool listFrames(const std::string& folder, FrameFolder* frames, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = folder + ": not a folder (give the folder a capture wrote its frames into)";
        return false;
    }
    std::vector<std::pair<long, std::string>> found;
    // The error_code forms report through ec instead of throwing; a failed step ends the loop and
    // is told apart from a normal end by the check after it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long n = frameNumber(name);
        if (n >= 0) found.emplace_back(n, it->path().string());
    }
    if (ec) {
        *error = folder + ": cannot be read (" + ec.message() + ")";
        return false;
    }
    if (found.empty()) {
        *error = folder + ": holds no frames (00000.png, 00001.png, ...)";
        return false;
    }
    // Pairs sort by number first, so directory order does not matter and two files with one number
    // end up side by side.
    std::sort(found.begin(), found.end());
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].first == static_cast<long>(i)) continue;
        const std::string missing = (fs::path(folder) / frameName(static_cast<long>(i))).string();
        // Entries before i matched their index, so a smaller number here repeats the previous one:
        // 00001.png and 000001.png both give 1, and the second sits at index 2. A larger number is
        // a gap: 0, 1, 3 stops at index 2 and reports 00002.png.
        if (found[i].first < static_cast<long>(i)) {
            *error = found[i].second + ": names frame " + std::to_string(found[i].first) + " twice";
        } else {
            *error = missing + ": missing, but " + fs::path(found[i].second).filename().string() +
                     " follows (the frames must be numbered without gaps)";
        }
        return false;
    }
    frames->folder = folder;
    frames->files.clear();
    for (auto& f : found) frames->files.push_back(f.second);
    return true;
}

bool readFrame(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": not a readable PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it;
    // libpng converts other PNG layouts to these three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, so pixel (x, y) starts at byte 3 * (y *
    // width + x).
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        *error = path + ": not a readable PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}
