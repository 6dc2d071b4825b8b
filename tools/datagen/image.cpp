/*
 * Turns float rasters into PNG bytes or files, blurs masks and computes repeatable noise. Both
 * file writers build the whole PNG in memory through encodePngRows and hand it to writeFile, which
 * takes an empty stream as a failed encode and leaves the target unopened. The noise is layered:
 * hash32 feeds hash3, hashUnit scales that to a lattice value, the value noises blend neighbouring
 * lattice values, and the fbm sums stack octaves of them. Nothing is kept between calls, so noise
 * depends on its arguments alone.
 */
#include "image.h"

#include <png.h>

#include <cmath>
#include <cstdio>

namespace datagen {

namespace {
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but passing null would make libpng install its own flush, which takes
// the io pointer for a FILE.
void flushNothing(png_structp) {}

// The PNG stream of `image` with `channels` of its RGBA channels; empty on a failure.
std::vector<uint8_t> encodePngRows(const Image& image, int colourType, int channels, bool filtered) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero. The
    // destroy call accepts a null png or info, so failed creation shares the branch.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_compression_level(png, 9);
    if (!filtered) png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, image.width, image.height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(image.width) * channels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.at(x, y);
            for (int c = 0; c < channels; ++c) {
                // Clamping first keeps the rounded value within a byte: 0.5 gives 127.5 and is
                // stored as 128, 1.2 as 255.
                row[size_t(x) * channels + c] = png_byte(std::lround(clamp01(p[c]) * 255.0f));
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write; it also flushes, so a
    // full disk may show only here.
    return std::fclose(file) == 0 && ok;
}
}  // namespace

std::vector<uint8_t> encodePng(const Image& image, bool withAlpha) {
    return encodePngRows(image, withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, withAlpha ? 4 : 3,
                         true);
}

bool writePng(const std::string& path, const Image& image, bool withAlpha) {
    return writeFile(path, encodePng(image, withAlpha));
}

bool writeGreyPng(const std::string& path, const Image& image) {
    return writeFile(path, encodePngRows(image, PNG_COLOR_TYPE_GRAY, 1, false));
}

namespace {
// `out` must already be as long as `line`. The final swap leaves the result in `line`, so passes
// can be chained.
void boxPass(std::vector<float>& line, int radius, bool wrap, std::vector<float>& out) {
    int n = int(line.size());
    float scale = 1.0f / float(2 * radius + 1);
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = -radius; k <= radius; ++k) {
            int j = i + k;
            if (wrap) {
                // The second modulo handles negative indices: with n = 8, j = -1 gives -1, then 7.
                j = ((j % n) + n) % n;
            } else {
                j = j < 0 ? 0 : (j >= n ? n - 1 : j);
            }
            sum += line[size_t(j)];
        }
        out[size_t(i)] = sum * scale;
    }
    line.swap(out);
}
}  // namespace

// Blurs rows, then columns of that result, which equals a square box at less cost. A radius of
// zero or less leaves the mask unchanged.
void blur(Mask& mask, int radius, bool wrap) {
    if (radius <= 0) return;
    std::vector<float> line, scratch;
    for (int y = 0; y < mask.height; ++y) {
        line.assign(mask.values.begin() + size_t(y) * mask.width,
                    mask.values.begin() + size_t(y + 1) * mask.width);
        scratch.resize(line.size());
        for (int pass = 0; pass < 3; ++pass) boxPass(line, radius, wrap, scratch);
        for (int x = 0; x < mask.width; ++x) mask.at(x, y) = line[size_t(x)];
    }
    line.resize(size_t(mask.height));
    for (int x = 0; x < mask.width; ++x) {
        for (int y = 0; y < mask.height; ++y) line[size_t(y)] = mask.at(x, y);
        // The swaps exchange the two buffers, and scratch still has the row length before the
        // first column.
        scratch.resize(line.size());
        for (int pass = 0; pass < 3; ++pass) boxPass(line, radius, wrap, scratch);
        for (int y = 0; y < mask.height; ++y) mask.at(x, y) = line[size_t(y)];
    }
}

// Each step is reversible, so different inputs give different outputs, but 0 stays 0.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

uint32_t hash3(int x, int y, int z, uint32_t seed) {
    uint32_t h = hash32(seed ^ 0x85ebca6bu);
    h = hash32(h ^ uint32_t(x));
    h = hash32(h ^ uint32_t(y) * 0x9e3779b1u);
    h = hash32(h ^ uint32_t(z) * 0xc2b2ae35u);
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1.
float hashUnit(int x, int y, int z, uint32_t seed) {
    return float(hash3(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

namespace {
// A period of zero or less turns wrapping off.
int wrapIndex(int i, int period) { return period > 0 ? ((i % period) + period) % period : i; }
// The slope is zero at 0 and 1, so neighbouring cells join without a crease.
float fade(float t) { return t * t * (3.0f - 2.0f * t); }
}  // namespace

float valueNoise2(float x, float y, int periodX, int periodY, uint32_t seed) {
    // floor, not a cast, keeps the fraction positive: x = -0.25 lies in cell -1 at 0.75.
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = fade(x - fx), ty = fade(y - fy);
    int x0 = wrapIndex(ix, periodX), x1 = wrapIndex(ix + 1, periodX);
    int y0 = wrapIndex(iy, periodY), y1 = wrapIndex(iy + 1, periodY);
    float a = hashUnit(x0, y0, 0, seed), b = hashUnit(x1, y0, 0, seed);
    float c = hashUnit(x0, y1, 0, seed), d = hashUnit(x1, y1, 0, seed);
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

float fbm2(float x, float y, int periodX, int periodY, int octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += valueNoise2(x, y, periodX, periodY, seed + uint32_t(o) * 101u) * amplitude;
        norm += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        // Periods double with the coordinates, so each octave repeats over the same input span:
        // period 4 becomes 8 just as x = 4 becomes 8.
        periodX *= 2;
        periodY *= 2;
        amplitude *= 0.5f;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that restores the range.
    // `octaves` must be at least 1, or this is 0 / 0.
    return sum / norm;
}

float valueNoise3(float x, float y, float z, uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = int(fx), iy = int(fy), iz = int(fz);
    float tx = fade(x - fx), ty = fade(y - fy), tz = fade(z - fz);
    float v[2];
    // Blends within the two z slices around the point, then between them; this form does not wrap.
    for (int k = 0; k < 2; ++k) {
        float a = hashUnit(ix, iy, iz + k, seed), b = hashUnit(ix + 1, iy, iz + k, seed);
        float c = hashUnit(ix, iy + 1, iz + k, seed), d = hashUnit(ix + 1, iy + 1, iz + k, seed);
        float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
        v[k] = top + (bottom - top) * ty;
    }
    return v[0] + (v[1] - v[0]) * tz;
}

float fbm3(float x, float y, float z, int octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // The seed changes per octave so that octaves do not reuse the same lattice values.
        sum += valueNoise3(x, y, z, seed + uint32_t(o) * 101u) * amplitude;
        norm += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

}  // namespace datagen
