// Pictures of the generator: float RGBA rasters (0..1 per channel, row 0 at the top, as
// PNG stores them), the few drawing helpers the data files need, and deterministic noise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

struct Rgb {
    float r, g, b;
};
inline Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

struct Image {
    int width = 0, height = 0;
    std::vector<float> pixels;  // width * height * 4, RGBA, rows top-down

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 0.0f) {}
    float* at(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
    const float* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    void add(int x, int y, Rgb c, float k = 1.0f) {
        float* p = at(x, y);
        p[0] += c.r * k;
        p[1] += c.g * k;
        p[2] += c.b * k;
    }
    void set(int x, int y, Rgb c) {
        float* p = at(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

// One grey channel (coverage, heights, masks).
struct Mask {
    int width = 0, height = 0;
    std::vector<float> values;
    Mask() = default;
    Mask(int w, int h) : width(w), height(h), values(size_t(w) * h, 0.0f) {}
    float& at(int x, int y) { return values[size_t(y) * width + x]; }
    float at(int x, int y) const { return values[size_t(y) * width + x]; }
};

// The bytes of an 8-bit PNG (RGB, or RGBA when `withAlpha`), values clamped to 0..1 and
// rounded; empty if libpng fails. No time or text chunks: the same image, the same bytes.
std::vector<uint8_t> encodePng(const Image& image, bool withAlpha);
// Writes an 8-bit PNG (RGB, or RGBA when `withAlpha`), values clamped to 0..1 and rounded.
// The same image always gives the same bytes (no time or text chunks).
bool writePng(const std::string& path, const Image& image, bool withAlpha);
// Writes the red channel as an 8-bit grey PNG without row filters (for pictures of pure
// noise, where filters gain nothing and a third of the data decodes three times faster).
bool writeGreyPng(const std::string& path, const Image& image);

// Box blur of `radius` pixels applied three times (close to a Gaussian); `wrap` makes it
// periodic (for tiling pictures), otherwise the edges are clamped.
void blur(Mask& mask, int radius, bool wrap);

// Deterministic hashing and noise (integer hashes, no library random generator).
uint32_t hash32(uint32_t x);
uint32_t hash3(int x, int y, int z, uint32_t seed);
float hashUnit(int x, int y, int z, uint32_t seed);  // 0..1

// Sequence of uniform numbers in 0..1 from a seed.
class Random {
public:
    explicit Random(uint32_t seed) : state_(hash32(seed ^ 0x9e3779b9u)) {}
    float unit() {
        state_ = hash32(state_ + 0x6d2b79f5u);
        return float(state_ >> 8) * (1.0f / 16777216.0f);
    }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }

private:
    uint32_t state_;
};

// Smooth value noise. The 2D form repeats every `period` lattice cells on both axes.
float valueNoise2(float x, float y, int periodX, int periodY, uint32_t seed);
float fbm2(float x, float y, int periodX, int periodY, int octaves, uint32_t seed);  // ~0..1
inline float fbm2(float x, float y, int period, int octaves, uint32_t seed) {
    return fbm2(x, y, period, period, octaves, seed);
}
float valueNoise3(float x, float y, float z, uint32_t seed);
float fbm3(float x, float y, float z, int octaves, uint32_t seed);

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float smooth(float e0, float e1, float v) {
    float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace datagen
