// The show's pictures. Sections: neon text helper; loading picture; starfield; closing
// text; word tiles; tube stripes; finale static; pebble cube map.
#include <cmath>

#include "datagen.h"
#include "text.h"

namespace datagen {

namespace {

constexpr float TAU = 6.28318530717958647692f;

// Neon lettering: a white-hot core in `core` coverage, a tight coloured halo and a wide
// faint one. The halos are blurred copies of the coverage.
void addNeon(Image& image, const Mask& core, Rgb tint, float halo, float wideHalo, int tightRadius,
             int wideRadius, bool wrap = false) {
    Mask tight = core, wide = core;
    blur(tight, tightRadius, wrap);
    blur(wide, wideRadius, wrap);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float c = core.at(x, y);
            Rgb hot = mix(tint, Rgb{1.0f, 1.0f, 1.0f}, 0.75f);
            image.add(x, y, hot, c);
            image.add(x, y, tint, tight.at(x, y) * halo);
            image.add(x, y, tint, wide.at(x, y) * wideHalo);
        }
    }
}

// Largest pixel size at which `text` fits `width` pixels (stretch and tracking applied)
// and its capitals are at most `capLimit` tall.
float fitSize(Font& font, const std::string& text, float width, float capLimit, float stretch,
              float tracking) {
    float size = 200.0f;
    float measured = font.measure(text, size, stretch, tracking * size / 100.0f);
    if (measured > width) size *= width / measured;
    float cap = font.capHeight(size);
    if (cap > capLimit) size *= capLimit / cap;
    return std::floor(size);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Loading picture: the title in neon over a dark, faintly scanned backdrop.
Image makePrecalc(const Fonts& fonts) {
    const int W = 1024, H = 512;
    Image image(W, H);
    for (int y = 0; y < H; ++y) {
        float v = float(y) / H;
        for (int x = 0; x < W; ++x) {
            float u = float(x) / W;
            float vignette = 1.0f - 0.9f * ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) * 1.6f);
            float cloud = fbm2(u * 6.0f, v * 3.0f, 0, 5, 11);
            float scan = (y % 3 == 0) ? 0.8f : 1.0f;
            Rgb base = mix(Rgb{0.02f, 0.01f, 0.05f}, Rgb{0.07f, 0.02f, 0.10f}, cloud);
            image.set(x, y, base * (vignette * scan));
        }
    }
    Font bold(fonts.bold), regular(fonts.regular);
    const std::string title = "VORNIKEL";
    const float stretch = 1.1f;
    float size = fitSize(bold, title, W * 0.78f, 150.0f, stretch, 6.0f);
    float tracking = 6.0f * size / 100.0f;
    float width = bold.measure(title, size, stretch, tracking);
    float cap = bold.capHeight(size);
    float baseline = H * 0.5f + cap * 0.5f - 20.0f;
    // One letter burns weaker, like a tube that is about to go: drawn into its own mask.
    const size_t weakLetter = 5;
    Mask letters(W, H), weak(W, H);
    float pen = (W - width) * 0.5f;
    for (size_t i = 0; i < title.size(); ++i) {
        std::string letter(1, title[i]);
        bold.draw(i == weakLetter ? weak : letters, letter, pen, baseline, size, stretch, tracking);
        pen += bold.measure(letter, size, stretch, 0.0f) + tracking;
    }
    addNeon(image, letters, Rgb{1.0f, 0.18f, 0.62f}, 0.9f, 0.55f, 4, 22);
    for (float& v : weak.values) v *= 0.45f;
    addNeon(image, weak, Rgb{1.0f, 0.18f, 0.62f}, 0.5f, 0.25f, 4, 22);

    // A thin cyan tube under the title, and the subtitle.
    Mask line(W, H);
    float lineY = baseline + 42.0f;
    for (int x = int(W * 0.2f); x < int(W * 0.8f); ++x) {
        float fadeEnds = smooth(W * 0.2f, W * 0.28f, float(x)) * smooth(W * 0.8f, W * 0.72f, float(x));
        for (int dy = -2; dy <= 2; ++dy) {
            int y = int(lineY) + dy;
            line.at(x, y) = fadeEnds * (dy == 0 ? 1.0f : (std::abs(dy) == 1 ? 0.6f : 0.15f));
        }
    }
    addNeon(image, line, Rgb{0.2f, 0.8f, 1.0f}, 0.8f, 0.5f, 3, 16);

    const std::string subtitle = "warming up the tubes";
    float subSize = 30.0f;
    float subTracking = 5.0f;
    float subWidth = regular.measure(subtitle, subSize, 1.0f, subTracking);
    Mask sub(W, H);
    regular.draw(sub, subtitle, (W - subWidth) * 0.5f, lineY + 54.0f, subSize, 1.0f, subTracking);
    addNeon(image, sub, Rgb{0.55f, 0.85f, 1.0f}, 0.35f, 0.0f, 2, 2);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) image.at(x, y)[3] = 1.0f;
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Starfield: tiles in both directions (the demo pans it past the texture's edges).
Image makeCsillagok() {
    const int N = 512;
    Image image(N, N);
    // Faint nebula: two periodic noise fields for density and hue.
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            float u = float(x) / N * 4.0f, v = float(y) / N * 4.0f;
            float density = fbm2(u, v, 4, 6, 3);
            float hue = fbm2(u + 17.0f, v + 5.0f, 4, 4, 9);
            float dust = fbm2(u * 2.0f, v * 2.0f, 8, 5, 21);
            float cloud = smooth(0.42f, 0.85f, density) * (0.55f + 0.45f * dust);
            Rgb tint = mix(Rgb{0.10f, 0.16f, 0.55f}, Rgb{0.55f, 0.10f, 0.45f}, smooth(0.35f, 0.65f, hue));
            image.set(x, y, tint * (cloud * 0.32f) + Rgb{0.004f, 0.004f, 0.012f});
        }
    }
    // Stars: gaussian dots drawn with wrap-around; brightness falls off steeply so most
    // are faint, a few are bright with a halo and four short spikes.
    auto star = [&](float cx, float cy, float radius, float brightness, Rgb colour, bool spikes) {
        int reach = int(std::ceil(radius * 4.0f + (spikes ? 14.0f : 1.0f)));
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                int px = int(std::floor(cx)) + dx, py = int(std::floor(cy)) + dy;
                float ox = float(px) + 0.5f - cx, oy = float(py) + 0.5f - cy;
                float r2 = ox * ox + oy * oy;
                float v = brightness * std::exp(-r2 / (2.0f * radius * radius));
                if (spikes) {
                    float halo = brightness * 0.18f * std::exp(-std::sqrt(r2) / (radius * 2.5f));
                    float sx = std::exp(-oy * oy / 0.5f) * std::exp(-std::abs(ox) / 5.0f);
                    float sy = std::exp(-ox * ox / 0.5f) * std::exp(-std::abs(oy) / 5.0f);
                    v += halo + brightness * 0.45f * (sx + sy);
                }
                image.add(((px % N) + N) % N, ((py % N) + N) % N, colour, v);
            }
        }
    };
    const Rgb palette[] = {{0.70f, 0.80f, 1.00f}, {0.92f, 0.95f, 1.00f}, {1.00f, 1.00f, 0.95f},
                           {1.00f, 0.90f, 0.70f}, {1.00f, 0.75f, 0.55f}};
    Random random(2024);
    for (int i = 0; i < 1800; ++i) {
        float x = random.unit() * N, y = random.unit() * N;
        float b = random.unit();
        float brightness = 0.12f + 0.9f * b * b * b;
        Rgb colour = palette[int(random.unit() * 4.999f)];
        star(x, y, 0.55f + 0.25f * random.unit(), brightness, colour, false);
    }
    for (int i = 0; i < 70; ++i) {
        float x = random.unit() * N, y = random.unit() * N;
        Rgb colour = palette[int(random.unit() * 4.999f)];
        star(x, y, 0.9f + 0.4f * random.unit(), 0.8f + 0.4f * random.unit(), colour, false);
    }
    for (int i = 0; i < 9; ++i) {
        float x = random.unit() * N, y = random.unit() * N;
        Rgb colour = palette[int(random.unit() * 2.999f)];
        star(x, y, 1.2f + 0.4f * random.unit(), 1.0f, colour, true);
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) image.at(x, y)[3] = 1.0f;
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Closing text. The finale shows the top quarter (columns 0..80 %, rows 0..128 of 512)
// on a 2 x 0.4 quad and rows 333..435 of columns 0..45 % on a 1.5 x 0.24 quad, so the
// words are stretched by the inverse of those windows' distortion to look right on screen.
Image makeSzoveg(const Fonts& fonts) {
    const int W = 1024, H = 512;
    Image image(W, H);
    Font bold(fonts.bold), regular(fonts.regular);

    // Line 1: window 819 x 128 pixels on a 2 x 0.4 quad: glyphs drawn 1.28 times wider.
    // The quad is shifted 0.18 to the right on screen, so the screen's centre falls on
    // column 336 and its right edge on column 745: the words are centred on 336.
    {
        const std::string text = "THANKS FOR WATCHING";
        const float stretch = (819.2f / 2.0f) / (128.0f / 0.4f);
        const float centre = 819.2f * 0.82f / 2.0f;
        float size = fitSize(bold, text, 2.0f * centre - 80.0f, 50.0f, stretch, 8.0f);
        float tracking = 8.0f * size / 100.0f;
        float width = bold.measure(text, size, stretch, tracking);
        float cap = bold.capHeight(size);
        Mask mask(W, H);
        bold.draw(mask, text, centre - width * 0.5f, 64.0f + cap * 0.5f, size, stretch, tracking);
        addNeon(image, mask, Rgb{0.35f, 0.85f, 1.0f}, 0.7f, 0.3f, 3, 10);
    }
    // Line 2: window 461 x 102 pixels on a 1.5 x 0.24 quad: glyphs drawn at 0.72 width.
    {
        const std::string text = "vornikel  \xb7  the end";
        const float stretch = (460.8f / 1.5f) / (102.4f / 0.24f);
        float size = fitSize(regular, text, 460.8f - 60.0f, 40.0f, stretch, 4.0f);
        float tracking = 4.0f * size / 100.0f;
        float width = regular.measure(text, size, stretch, tracking);
        float cap = regular.capHeight(size);
        Mask mask(W, H);
        regular.draw(mask, text, (460.8f - width) * 0.5f, 384.0f + cap * 0.5f, size, stretch, tracking);
        addNeon(image, mask, Rgb{1.0f, 0.35f, 0.7f}, 0.6f, 0.25f, 2, 8);
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Word tiles: eight tiles at fixed pixel rectangles (x0, y0, x1, y1 from the top-left),
// two to a line, revealed in order. Each line reads as one phrase: the left word hugs the
// gap on its right, the right word starts right after it.
namespace {
struct Tile {
    int x0, y0, x1, y1;
    const char* word;
};
const Tile TILES[8] = {
    {20, 0, 240, 128, "WE"},      {240, 0, 710, 128, "STILL GLOW"},
    {20, 128, 240, 256, "LIKE"},  {240, 128, 540, 256, "THE OLD"},
    {20, 256, 290, 384, "NEON"},  {290, 256, 560, 384, "TUBES"},
    {20, 384, 130, 512, "IN"},    {130, 384, 420, 512, "THE DARK"},
};
}  // namespace

Image makeRedvrelkman(const Fonts& fonts) {
    const int W = 1024, H = 512;
    Image image(W, H);
    Font bold(fonts.bold);
    const float stretch = 0.92f, trackingPer100 = 3.0f;
    const int margin = 12;      // black border kept inside every tile
    const int innerGap = 10;    // space between a word and the gap between the tiles
    const Rgb lineTint[4] = {{1.0f, 0.25f, 0.45f}, {1.0f, 0.55f, 0.15f}, {0.25f, 0.9f, 0.8f},
                             {0.45f, 0.5f, 1.0f}};
    for (int line = 0; line < 4; ++line) {
        const Tile& left = TILES[2 * line];
        const Tile& right = TILES[2 * line + 1];
        float size = 1000.0f;
        for (const Tile* tile : {&left, &right}) {
            float room = float(tile->x1 - tile->x0 - margin - innerGap);
            size = std::fmin(size, fitSize(bold, tile->word, room, 76.0f, stretch, trackingPer100));
        }
        float tracking = trackingPer100 * size / 100.0f;
        float cap = bold.capHeight(size);
        float baseline = float(left.y0) + 64.0f + cap * 0.5f;
        for (const Tile* tile : {&left, &right}) {
            Mask mask(W, H);
            float width = bold.measure(tile->word, size, stretch, tracking);
            float x = tile == &left ? float(tile->x1 - innerGap) - width : float(tile->x0 + innerGap);
            bold.draw(mask, tile->word, x, baseline, size, stretch, tracking);
            Image layer(W, H);
            addNeon(layer, mask, lineTint[line], 0.8f, 0.35f, 3, 12);
            // Copy the tile's rectangle only, with a soft black frame at its border.
            for (int y = tile->y0; y < tile->y1; ++y) {
                for (int px = tile->x0; px < tile->x1; ++px) {
                    float edge = std::fmin(std::fmin(float(px - tile->x0), float(tile->x1 - 1 - px)),
                                           std::fmin(float(y - tile->y0), float(tile->y1 - 1 - y)));
                    float keep = smooth(2.0f, float(margin), edge);
                    const float* src = layer.at(px, y);
                    float* dst = image.at(px, y);
                    for (int c = 0; c < 3; ++c) dst[c] += src[c] * keep;
                }
            }
        }
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) image.at(x, y)[3] = 1.0f;
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Tube stripes: 256 x 256, tiling in both directions (the tube's texture coordinates run
// far past 1). Bright, since the tube's shading darkens them.
Image makeCsikos(int index) {
    const int N = 256;
    Image image(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            float u = (float(x) + 0.5f) / N, v = (float(y) + 0.5f) / N;  // pixel centres
            // A fine brushed grain so the flat bands do not look printed.
            float grain = fbm2(u * 8.0f, v * 64.0f, 8, 64, 3, 40 + uint32_t(index));
            Rgb c{0, 0, 0};
            switch (index) {
            case 0: {  // diagonal magenta bands with hot edges
                float s = std::fmod(float(x + y) / 32.0f, 1.0f);
                float band = smooth(0.0f, 0.08f, s) * smooth(0.62f, 0.54f, s);
                float edge = std::exp(-std::pow((s - 0.58f) / 0.03f, 2.0f));
                c = mix(Rgb{0.22f, 0.05f, 0.35f}, Rgb{1.0f, 0.25f, 0.7f}, band) +
                    Rgb{1.0f, 0.85f, 1.0f} * (edge * 0.8f);
                break;
            }
            case 1: {  // amber bands of varied widths, like a barcode
                const float stops[] = {0.0f, 0.07f, 0.11f, 0.30f, 0.34f, 0.38f, 0.55f, 0.62f,
                                       0.70f, 0.86f, 0.90f, 1.0f};
                int k = 0;
                while (k < 10 && v >= stops[k + 1]) ++k;
                bool lit = k % 2 == 0;
                float within = (v - stops[k]) / (stops[k + 1] - stops[k]);
                float roundness = 0.75f + 0.25f * std::sin(within * TAU * 0.5f);
                c = lit ? Rgb{1.0f, 0.62f, 0.15f} * roundness : Rgb{0.30f, 0.08f, 0.02f};
                break;
            }
            case 2: {  // cyan waves
                float wave = u * 8.0f + 0.6f * std::sin(v * TAU * 2.0f);
                float s = wave - std::floor(wave);
                float crest = std::pow(0.5f + 0.5f * std::cos(s * TAU), 3.0f);
                c = mix(Rgb{0.02f, 0.18f, 0.30f}, Rgb{0.3f, 1.0f, 0.95f}, crest);
                break;
            }
            default: {  // lime plaid: two crossing sets of stripes
                float a = 0.5f + 0.5f * std::cos(u * TAU * 6.0f);
                float b = 0.5f + 0.5f * std::cos(v * TAU * 3.0f);
                float thin = std::pow(0.5f + 0.5f * std::cos(u * TAU * 16.0f), 8.0f);
                c = mix(Rgb{0.08f, 0.22f, 0.04f}, Rgb{0.7f, 1.0f, 0.2f}, 0.55f * a + 0.45f * b * b) +
                    Rgb{1.0f, 1.0f, 0.7f} * (thin * 0.35f);
                break;
            }
            }
            image.set(x, y, c * (0.9f + 0.2f * grain));
            image.at(x, y)[3] = 1.0f;
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Finale static: grey snow with scan lines, a soft bright bar rolling down once over the
// 23 frames (so the cycle loops), and a few torn rows.
Image makeNoiseFrame(int frame) {
    const int N = 256;
    Image image(N, N);
    float barCentre = float(frame) / NOISE_FRAMES * N;
    for (int y = 0; y < N; ++y) {
        float tearing = hashUnit(y / 3, frame, 0, 501) < 0.05f ? (hashUnit(y, frame, 1, 502) - 0.5f) * 40.0f : 0.0f;
        float d = std::fabs(float(y) - barCentre);
        d = std::fmin(d, float(N) - d);
        float bar = 0.25f * std::exp(-d * d / (2.0f * 14.0f * 14.0f));
        float scan = (y % 2 == 0) ? 1.0f : 0.72f;
        for (int x = 0; x < N; ++x) {
            int sx = ((x + int(tearing)) % N + N) % N;
            float snow = hashUnit(sx, y, frame, 500);
            float coarse = hashUnit(sx / 4, y / 2, frame, 503);
            float v = (0.65f * snow + 0.35f * coarse);
            v = v * v * 0.9f + bar;
            image.set(x, y, Rgb{v, v, v} * scan);
            image.at(x, y)[3] = 1.0f;
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Pebble cube map. Every texel's colour is a function of its direction alone, so the
// faces meet without a seam. Pebbles are the cells of a 3D Voronoi pattern on the unit
// sphere: rounded by the distance to the cell border, dark sand in the gaps.
void kavicsDirection(int face, int column, int row, int size, float direction[3]) {
    float sc = 2.0f * (float(column) + 0.5f) / float(size) - 1.0f;
    float tc = 1.0f - 2.0f * (float(row) + 0.5f) / float(size);  // top PNG row is t = 1
    float x = 0, y = 0, z = 0;
    switch (face) {
    case 0: x = 1.0f; y = -tc; z = -sc; break;   // +X
    case 1: x = -1.0f; y = -tc; z = sc; break;   // -X
    case 2: x = sc; y = 1.0f; z = tc; break;     // +Y
    case 3: x = sc; y = -1.0f; z = -tc; break;   // -Y
    case 4: x = sc; y = -tc; z = 1.0f; break;    // +Z
    default: x = -sc; y = -tc; z = -1.0f; break; // -Z
    }
    float length = std::sqrt(x * x + y * y + z * z);
    direction[0] = x / length;
    direction[1] = y / length;
    direction[2] = z / length;
}

namespace {
struct Cells {
    float f1, f2;      // distances to the nearest and second-nearest feature point
    int id[3];         // cell of the nearest point
    float offset[3];   // from the nearest feature point to the sample
};

Cells voronoi3(float x, float y, float z, uint32_t seed) {
    int cx = int(std::floor(x)), cy = int(std::floor(y)), cz = int(std::floor(z));
    Cells best{1e9f, 1e9f, {0, 0, 0}, {0, 0, 0}};
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                int ix = cx + dx, iy = cy + dy, iz = cz + dz;
                float px = float(ix) + 0.15f + 0.7f * hashUnit(ix, iy, iz, seed);
                float py = float(iy) + 0.15f + 0.7f * hashUnit(ix, iy, iz, seed + 1);
                float pz = float(iz) + 0.15f + 0.7f * hashUnit(ix, iy, iz, seed + 2);
                float ox = x - px, oy = y - py, oz = z - pz;
                float d = std::sqrt(ox * ox + oy * oy + oz * oz);
                if (d < best.f1) {
                    best.f2 = best.f1;
                    best.f1 = d;
                    best.id[0] = ix;
                    best.id[1] = iy;
                    best.id[2] = iz;
                    best.offset[0] = ox;
                    best.offset[1] = oy;
                    best.offset[2] = oz;
                } else if (d < best.f2) {
                    best.f2 = d;
                }
            }
        }
    }
    return best;
}
}  // namespace

Image makeKavicsFace(int face) {
    const int N = KAVICS_SIZE;
    Image image(N, N);
    const float scale = 6.0f;
    const Rgb stones[] = {{0.62f, 0.60f, 0.57f}, {0.50f, 0.44f, 0.38f}, {0.74f, 0.70f, 0.62f},
                          {0.42f, 0.43f, 0.47f}, {0.66f, 0.52f, 0.42f}, {0.82f, 0.80f, 0.76f},
                          {0.36f, 0.33f, 0.31f}, {0.55f, 0.58f, 0.62f}};
    const float light[3] = {-0.35f, 0.80f, 0.48f};  // from above, a little to the front
    for (int row = 0; row < N; ++row) {
        for (int column = 0; column < N; ++column) {
            float d[3];
            kavicsDirection(face, column, row, N, d);
            float x = d[0] * scale, y = d[1] * scale, z = d[2] * scale;
            auto shadeRound = [&](const Cells& cells, float radius, float* lambertOut) {
                // A rounded stone: a dome over the distance to the cell's point, leaning
                // its normal outwards along the surface.
                float r = clamp01(cells.f1 / radius);
                float dome = std::sqrt(std::fmax(0.0f, 1.0f - r * r));
                float ox = cells.offset[0], oy = cells.offset[1], oz = cells.offset[2];
                float along = ox * d[0] + oy * d[1] + oz * d[2];
                float tx = ox - along * d[0], ty = oy - along * d[1], tz = oz - along * d[2];
                float k = 1.0f / (radius * (dome + 0.25f));
                float nx = d[0] * dome + tx * k * 0.8f, ny = d[1] * dome + ty * k * 0.8f;
                float nz = d[2] * dome + tz * k * 0.8f;
                float nl = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-6f;
                *lambertOut = (nx * light[0] + ny * light[1] + nz * light[2]) / nl;
                return dome;
            };
            // Gravel underneath: small stones at four times the density.
            Cells grit = voronoi3(x * 4.0f, y * 4.0f, z * 4.0f, 950);
            float gritLambert = 0.0f;
            float gritDome = shadeRound(grit, 0.55f, &gritLambert);
            float gritTone = 0.5f + 0.5f * hashUnit(grit.id[0], grit.id[1], grit.id[2], 951);
            Rgb gravel = Rgb{0.52f, 0.47f, 0.40f} * (gritTone * (0.35f + 0.65f * gritDome) *
                                                     (0.65f + 0.35f * gritLambert));
            // Pebbles on top: each cell holds a round stone of its own size.
            Cells cells = voronoi3(x, y, z, 900);
            uint32_t pick = hash3(cells.id[0], cells.id[1], cells.id[2], 911);
            float radius = 0.55f + 0.2f * hashUnit(cells.id[0], cells.id[1], cells.id[2], 912);
            float edge = std::fmin(radius - cells.f1, 0.5f * (cells.f2 - cells.f1));
            float cover = smooth(0.0f, 0.035f, edge);
            float lambert = 0.0f;
            float dome = shadeRound(cells, std::fmin(radius, 0.5f * (cells.f1 + cells.f2)), &lambert);
            Rgb stone = stones[pick % 8];
            float tone = 0.85f + 0.3f * hashUnit(cells.id[0], cells.id[1], cells.id[2], 913);
            // Surface speckle and veins, in 3D so they do not seam either.
            float speckle = fbm3(x * 7.0f, y * 7.0f, z * 7.0f, 3, 920);
            float vein = std::fabs(fbm3(x * 1.5f + float(pick % 7), y * 1.5f, z * 1.5f, 4, 930) - 0.5f);
            float veinLine = smooth(0.03f, 0.0f, vein) * ((pick >> 8) % 3 == 0 ? 0.4f : 0.0f);
            float shade = 0.45f + 0.55f * clamp01(lambert);
            float highlight = std::pow(clamp01(lambert), 30.0f) * 0.45f * dome;
            Rgb pebble = stone * (tone * (0.8f + 0.4f * speckle) * shade * (1.0f - veinLine)) +
                         Rgb{1.0f, 0.97f, 0.92f} * highlight;
            // A soft contact shadow on the gravel around each pebble.
            float shadow = 1.0f - 0.6f * smooth(0.25f, 0.0f, -edge);
            image.set(column, row, mix(gravel * shadow, pebble, cover));
            image.at(column, row)[3] = 1.0f;
        }
    }
    return image;
}

}  // namespace datagen
