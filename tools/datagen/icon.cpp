// The Windows program's icon: the saucer in the show's colours (a silver hull under a
// cyan dome, pink lights, a cyan beam) on a deep purple disc with a pink neon ring, drawn
// from the same shapes at every size, and packed as a .ico file.
#include <cmath>

#include "datagen.h"

namespace datagen {

namespace {

// Straight (not premultiplied) colour with coverage.
struct Paint {
    Rgb colour;
    float alpha;
};

// `top` over `below`, both premultiplied.
void over(float below[4], const Paint& top) {
    const float keep = 1.0f - top.alpha;
    below[0] = top.colour.r * top.alpha + below[0] * keep;
    below[1] = top.colour.g * top.alpha + below[1] * keep;
    below[2] = top.colour.b * top.alpha + below[2] * keep;
    below[3] = top.alpha + below[3] * keep;
}

bool insideEllipse(float u, float v, float cu, float cv, float ru, float rv) {
    const float du = (u - cu) / ru, dv = (v - cv) / rv;
    return du * du + dv * dv < 1.0f;
}

const Rgb NEON_PINK{1.0f, 0.18f, 0.62f};
const Rgb NEON_CYAN{0.2f, 0.8f, 1.0f};

// The icon at one point, premultiplied RGBA. u runs right and v down, both -1..1 across
// the icon's square.
void iconAt(float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const float r = std::sqrt(u * u + v * v);
    if (r >= 0.97f) return;
    over(out, {mix(Rgb{0.17f, 0.04f, 0.28f}, Rgb{0.04f, 0.01f, 0.08f}, clamp01((v + 1.0f) * 0.5f)), 1.0f});
    // The beam widens from under the hull to the disc's edge.
    if (v > 0.2f) {
        const float halfWidth = 0.22f + (v - 0.2f) * 0.45f;
        if (std::fabs(u) < halfWidth) over(out, {NEON_CYAN, 0.35f * (1.0f - 0.6f * clamp01((v - 0.2f) / 0.8f))});
    }
    if (r > 0.86f) over(out, {NEON_PINK, 1.0f});
    // The dome sits on the hull; only its upper half shows.
    if (v < 0.06f && insideEllipse(u, v, 0.0f, 0.06f, 0.38f, 0.42f))
        over(out, {mix(Rgb{0.62f, 0.97f, 1.0f}, Rgb{0.08f, 0.50f, 0.82f}, clamp01((v + 0.36f) / 0.42f)), 1.0f});
    if (insideEllipse(u, v, 0.0f, 0.12f, 0.80f, 0.24f))
        over(out, {mix(Rgb{0.88f, 0.92f, 1.0f}, Rgb{0.30f, 0.33f, 0.46f}, clamp01((v + 0.12f) / 0.48f)), 1.0f});
    const float lights[3][2] = {{-0.48f, 0.15f}, {0.0f, 0.21f}, {0.48f, 0.15f}};
    for (const auto& light : lights)
        if (insideEllipse(u, v, light[0], light[1], 0.08f, 0.08f)) over(out, {NEON_PINK, 1.0f});
}

uint8_t toByte(float value) { return uint8_t(std::lround(clamp01(value) * 255.0f)); }

void putLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    putLe16(out, value & 0xffffu);
    putLe16(out, value >> 16);
}

// A 32-bit DIB as icons store it: the header with twice the height (colour rows and mask
// rows), the BGRA rows bottom-up, then the 1-bit mask rows bottom-up (1 = transparent),
// each padded to a whole 32-bit word.
std::vector<uint8_t> iconBitmap(const Image& image) {
    const int w = image.width, h = image.height;
    const int maskRowBytes = (w + 31) / 32 * 4;
    std::vector<uint8_t> out;
    putLe32(out, 40);
    putLe32(out, uint32_t(w));
    putLe32(out, uint32_t(2 * h));
    putLe16(out, 1);   // planes
    putLe16(out, 32);  // bits per pixel
    putLe32(out, 0);   // uncompressed
    putLe32(out, uint32_t(w * h * 4 + maskRowBytes * h));
    for (int i = 0; i < 4; ++i) putLe32(out, 0);  // resolution, palette
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const float* p = image.at(x, y);
            out.push_back(toByte(p[2]));
            out.push_back(toByte(p[1]));
            out.push_back(toByte(p[0]));
            out.push_back(toByte(p[3]));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(maskRowBytes), 0);
        for (int x = 0; x < w; ++x)
            if (toByte(image.at(x, y)[3]) == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

Image makeIcon(int size) {
    Image image(size, size);
    // 8 x 8 samples a pixel at the small sizes, where every edge pixel counts.
    const int samples = size > 64 ? 4 : 8;
    const float step = 2.0f / float(size * samples);
    const float weight = 1.0f / float(samples * samples);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    float point[4];
                    iconAt(-1.0f + (float(x * samples + sx) + 0.5f) * step,
                           -1.0f + (float(y * samples + sy) + 0.5f) * step, point);
                    for (int c = 0; c < 4; ++c) sum[c] += point[c];
                }
            }
            float* p = image.at(x, y);
            const float alpha = sum[3] * weight;
            p[3] = alpha;
            for (int c = 0; c < 3; ++c) p[c] = alpha > 0.0f ? sum[c] * weight / alpha : 0.0f;
        }
    }
    return image;
}

std::vector<uint8_t> makeIconFile() {
    const int count = int(sizeof ICON_SIZES / sizeof ICON_SIZES[0]);
    std::vector<std::vector<uint8_t>> images;
    for (int size : ICON_SIZES) {
        // The largest picture is stored as a PNG, as Windows expects it; the others as
        // bitmaps, which every version of Windows reads.
        Image image = makeIcon(size);
        images.push_back(size >= 256 ? encodePng(image, true) : iconBitmap(image));
        if (images.back().empty()) return {};
    }
    std::vector<uint8_t> out;
    putLe16(out, 0);  // reserved
    putLe16(out, 1);  // an icon, not a cursor
    putLe16(out, uint32_t(count));
    uint32_t offset = uint32_t(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        out.push_back(uint8_t(ICON_SIZES[i] >= 256 ? 0 : ICON_SIZES[i]));  // 0 stands for 256
        out.push_back(uint8_t(ICON_SIZES[i] >= 256 ? 0 : ICON_SIZES[i]));
        out.push_back(0);  // no palette
        out.push_back(0);
        putLe16(out, 1);   // planes
        putLe16(out, 32);  // bits per pixel
        putLe32(out, uint32_t(images[size_t(i)].size()));
        putLe32(out, offset);
        offset += uint32_t(images[size_t(i)].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace datagen
