// The computed textures. Sections: scalar value noise, fractal noise, grain and the
// reference fractal fill; then the row-wise fractal fill on SSE2 lanes.
#include "assets/procedural.h"

#include <emmintrin.h>

#include <cmath>
#include <memory>

#include "shell/aligned.h"

namespace {
constexpr int N = PROCEDURAL_TEXTURE_SIZE;
constexpr int LATTICE = 16;
constexpr double PI = 3.14159265358979323846;

float lattice(int channel, int x, int y, int z) {
    return RandomTable[((channel * LATTICE + z) * LATTICE + y) * LATTICE + x];
}

int wrap16(int i) { return ((i % LATTICE) + LATTICE) % LATTICE; }

// ceil(v * 255 + 0.5) in double precision.
uint8_t toByte(double v) { return uint8_t(std::ceil(v * 255.0 + 0.5)); }

// A fractal texel from its noise values: red, green, blue from w2, w3, w4 and alpha
// 2.1 w0^3, at most 1.
void writeFractalTexel(uint8_t* texel, float w0, float w2, float w3, float w4) {
    double alpha = 2.1 * w0 * w0 * w0;
    if (alpha > 1.0) alpha = 1.0;
    texel[0] = toByte(w2);
    texel[1] = toByte(w3);
    texel[2] = toByte(w4);
    texel[3] = toByte(alpha);
}
}  // namespace

float ValueNoise(int channel, float x, float y, float z) {
    float ix = std::floor(x), iy = std::floor(y), iz = std::floor(z);
    float fx = x - ix, fy = y - iy, fz = z - iz;
    int x0 = wrap16(int(ix)), y0 = wrap16(int(iy)), z0 = wrap16(int(iz));
    int x1 = (x0 + 1) % LATTICE, y1 = (y0 + 1) % LATTICE, z1 = (z0 + 1) % LATTICE;
    float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
    float r00 = lattice(channel, x1, y0, z0) * fx + lattice(channel, x0, y0, z0) * gx;
    float r10 = lattice(channel, x1, y1, z0) * fx + lattice(channel, x0, y1, z0) * gx;
    float r01 = lattice(channel, x1, y0, z1) * fx + lattice(channel, x0, y0, z1) * gx;
    float r11 = lattice(channel, x1, y1, z1) * fx + lattice(channel, x0, y1, z1) * gx;
    float p0 = r10 * fy + r00 * gy;
    float p1 = r11 * fy + r01 * gy;
    return p0 * gz + p1 * fz;
}

float FractalNoise(int channel, float x, float y, float z) {
    float sum = 0.0f, frequency = 1.0f, amplitude = 0.5f;
    for (int octave = 0; octave < 6; ++octave) {
        sum = sum + ValueNoise(channel, frequency * x, frequency * y, frequency * z) * amplitude;
        frequency = frequency * 2.0f;
        amplitude = amplitude * 0.5f;
    }
    return sum;
}

void FillGrainTexels(uint8_t* texels) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double v = RandomTable[(y * (N + 17) + x) % RANDOM_TABLE_SIZE];
            texels[y * N + x] = toByte((v + 1.0) * 0.49);
        }
    }
}

void FillFractalTexelsScalar(uint8_t* texels) {
    for (int i = 0; i < N; ++i) {
        double a = i * PI / 256.0;
        double B = 0.66 * (std::sin(a) + 1.0);
        for (int j = 0; j < N; ++j) {
            double b = j * PI / 256.0;
            double D = 0.66 * (std::cos(b) + 1.0);
            double E = std::sin(b) + std::cos(a) + 1.0;
            float w1 = FractalNoise(1, float(3.0 * D + 3.3), float(3.0 * B + 2.7), float(E));
            float w0 = FractalNoise(0, float(2.0 * D - 0.7), float(2.0 * B + 0.66), float(4.0f * w1 + 2.0 * E));
            float w2 = FractalNoise(2, float(D + 0.4), float(B + 0.2), w1);
            float w3 = FractalNoise(3, float(D + 0.3), float(B + 0.7), float(E - w0));
            float w4 = FractalNoise(4, float(D + 0.2), float(E + 0.4), float(w0 + B));
            writeFractalTexel(texels + 4 * (i * N + j), w0, w2, w3, w4);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Row-wise fill. The noise runs on four columns at once with SSE2 (part of the x86-64
// baseline, so no -march is needed); each lane performs exactly the scalar operations in
// the scalar order, so the texels do not change by a bit. The lattice is copied once into
// a padded 17 x 17 x 17 table per channel whose last plane repeats the first, so the upper
// neighbour of every lattice point is always the next entry and a pair of neighbours
// along x is one 64-bit load.
namespace {
constexpr int PAD = LATTICE + 1;
constexpr int PADDED_CHANNEL = PAD * PAD * PAD;  // 4913 floats
constexpr int CHANNELS = 5;

struct FractalTables {
    alignas(16) float padded[CHANNELS][PADDED_CHANNEL];
    double sinColumn[N];       // sin b for column j
    double columnD[N];         // D = 0.66 (cos b + 1)
};

void buildTables(FractalTables& tables) {
    for (int c = 0; c < CHANNELS; ++c) {
        for (int z = 0; z < PAD; ++z) {
            for (int y = 0; y < PAD; ++y) {
                for (int x = 0; x < PAD; ++x) {
                    tables.padded[c][(z * PAD + y) * PAD + x] =
                        lattice(c, x % LATTICE, y % LATTICE, z % LATTICE);
                }
            }
        }
    }
    for (int j = 0; j < N; ++j) {
        double b = j * PI / 256.0;
        tables.sinColumn[j] = std::sin(b);
        tables.columnD[j] = 0.66 * (std::cos(b) + 1.0);
    }
}

// floor for |x| < 2^31 on four lanes: truncate, then step down where truncation rounded up.
inline void floorLanes(__m128 x, __m128* floored, __m128i* integer) {
    __m128i truncated = _mm_cvttps_epi32(x);
    __m128 back = _mm_cvtepi32_ps(truncated);
    __m128 above = _mm_cmpgt_ps(back, x);                  // all ones where back > x
    __m128i step = _mm_castps_si128(above);                // -1 where a step is needed
    *integer = _mm_add_epi32(truncated, step);
    *floored = _mm_sub_ps(back, _mm_and_ps(above, _mm_set1_ps(1.0f)));
}

// Gathers the lattice pairs (X0, X0 + 1) at `step` past each lane's base into the X0
// values and the X0 + 1 values of the four lanes.
inline void gatherPairs(const float* lane0, const float* lane1, const float* lane2,
                        const float* lane3, int step, __m128* lower, __m128* upper) {
    __m128 ab = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lane0 + step));
    ab = _mm_loadh_pi(ab, reinterpret_cast<const __m64*>(lane1 + step));
    __m128 cd = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lane2 + step));
    cd = _mm_loadh_pi(cd, reinterpret_cast<const __m64*>(lane3 + step));
    *lower = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
    *upper = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
}

inline __m128 valueNoiseLanes(const float* table, __m128 x, __m128 y, __m128 z) {
    __m128 ix, iy, iz;
    __m128i nx, ny, nz;
    floorLanes(x, &ix, &nx);
    floorLanes(y, &iy, &ny);
    floorLanes(z, &iz, &nz);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 fx = _mm_sub_ps(x, ix), fy = _mm_sub_ps(y, iy), fz = _mm_sub_ps(z, iz);
    __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy), gz = _mm_sub_ps(one, fz);
    const __m128i mask = _mm_set1_epi32(LATTICE - 1);  // a true modulo 16, also below zero
    __m128i x0 = _mm_and_si128(nx, mask), y0 = _mm_and_si128(ny, mask), z0 = _mm_and_si128(nz, mask);
    // offset = (z0 * 17 + y0) * 17 + x0 = z0 * 289 + y0 * 17 + x0, by shifts and adds
    __m128i yPart = _mm_add_epi32(_mm_slli_epi32(y0, 4), y0);
    __m128i zPart = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(z0, 8), _mm_slli_epi32(z0, 5)), z0);
    // Offsets stay below 2^16, so each lane's offset is one 16-bit extract.
    __m128i base = _mm_add_epi32(_mm_add_epi32(zPart, yPart), x0);
    const float* lane0 = table + _mm_extract_epi16(base, 0);
    const float* lane1 = table + _mm_extract_epi16(base, 2);
    const float* lane2 = table + _mm_extract_epi16(base, 4);
    const float* lane3 = table + _mm_extract_epi16(base, 6);
    __m128 l000, l100, l010, l110, l001, l101, l011, l111;
    gatherPairs(lane0, lane1, lane2, lane3, 0, &l000, &l100);
    gatherPairs(lane0, lane1, lane2, lane3, PAD, &l010, &l110);
    gatherPairs(lane0, lane1, lane2, lane3, PAD * PAD, &l001, &l101);
    gatherPairs(lane0, lane1, lane2, lane3, PAD * PAD + PAD, &l011, &l111);
    __m128 r00 = _mm_add_ps(_mm_mul_ps(l100, fx), _mm_mul_ps(l000, gx));
    __m128 r10 = _mm_add_ps(_mm_mul_ps(l110, fx), _mm_mul_ps(l010, gx));
    __m128 r01 = _mm_add_ps(_mm_mul_ps(l101, fx), _mm_mul_ps(l001, gx));
    __m128 r11 = _mm_add_ps(_mm_mul_ps(l111, fx), _mm_mul_ps(l011, gx));
    __m128 p0 = _mm_add_ps(_mm_mul_ps(r10, fy), _mm_mul_ps(r00, gy));
    __m128 p1 = _mm_add_ps(_mm_mul_ps(r11, fy), _mm_mul_ps(r01, gy));
    return _mm_add_ps(_mm_mul_ps(p0, gz), _mm_mul_ps(p1, fz));
}

// FractalNoise of one channel for a whole row: out[j] for the arguments (x[j], y[j], z[j]).
void fractalNoiseRow(const float* table, const float* xs, const float* ys, const float* zs, float* out) {
    for (int j = 0; j < N; j += 4) {
        __m128 x = _mm_load_ps(xs + j), y = _mm_load_ps(ys + j), z = _mm_load_ps(zs + j);
        __m128 sum = _mm_setzero_ps();
        __m128 frequency = _mm_set1_ps(1.0f), amplitude = _mm_set1_ps(0.5f);
        for (int octave = 0; octave < 6; ++octave) {
            __m128 noise = valueNoiseLanes(table, _mm_mul_ps(frequency, x), _mm_mul_ps(frequency, y),
                                           _mm_mul_ps(frequency, z));
            sum = _mm_add_ps(sum, _mm_mul_ps(noise, amplitude));
            frequency = _mm_mul_ps(frequency, _mm_set1_ps(2.0f));
            amplitude = _mm_mul_ps(amplitude, _mm_set1_ps(0.5f));
        }
        _mm_store_ps(out + j, sum);
    }
}

struct RowArguments {
    alignas(16) float x[N];
    alignas(16) float y[N];
    alignas(16) float z[N];
};
}  // namespace

namespace {
// Row i of the fractal texture (512 * 4 bytes): the arguments of each channel for the
// whole row in double precision, rounded to float, then the noise on four columns at once.
void fillFractalRow(const FractalTables& tables, int i, uint8_t* rowTexels) {
    double a = i * PI / 256.0;
    double B = 0.66 * (std::sin(a) + 1.0);
    double cosA = std::cos(a);
    alignas(16) double E[N];
    for (int j = 0; j < N; ++j) E[j] = tables.sinColumn[j] + cosA + 1.0;

    RowArguments args;
    alignas(16) float w0[N], w1[N], w2[N], w3[N], w4[N];
    for (int j = 0; j < N; ++j) {
        double D = tables.columnD[j];
        args.x[j] = float(3.0 * D + 3.3);
        args.y[j] = float(3.0 * B + 2.7);
        args.z[j] = float(E[j]);
    }
    fractalNoiseRow(tables.padded[1], args.x, args.y, args.z, w1);
    for (int j = 0; j < N; ++j) {
        double D = tables.columnD[j];
        args.x[j] = float(2.0 * D - 0.7);
        args.y[j] = float(2.0 * B + 0.66);
        args.z[j] = float(4.0f * w1[j] + 2.0 * E[j]);
    }
    fractalNoiseRow(tables.padded[0], args.x, args.y, args.z, w0);
    for (int j = 0; j < N; ++j) {
        double D = tables.columnD[j];
        args.x[j] = float(D + 0.4);
        args.y[j] = float(B + 0.2);
        args.z[j] = w1[j];
    }
    fractalNoiseRow(tables.padded[2], args.x, args.y, args.z, w2);
    for (int j = 0; j < N; ++j) {
        double D = tables.columnD[j];
        args.x[j] = float(D + 0.3);
        args.y[j] = float(B + 0.7);
        args.z[j] = float(E[j] - w0[j]);
    }
    fractalNoiseRow(tables.padded[3], args.x, args.y, args.z, w3);
    for (int j = 0; j < N; ++j) {
        double D = tables.columnD[j];
        args.x[j] = float(D + 0.2);
        args.y[j] = float(E[j] + 0.4);
        args.z[j] = float(w0[j] + B);
    }
    fractalNoiseRow(tables.padded[4], args.x, args.y, args.z, w4);
    for (int j = 0; j < N; ++j) writeFractalTexel(rowTexels + 4 * j, w0[j], w2[j], w3[j], w4[j]);
}

}  // namespace

void FillFractalTexels(uint8_t* texels) {
    // Taken from RandomTable as it is now, for this fill alone.
    std::unique_ptr<FractalTables> tables(new FractalTables);
    buildTables(*tables);
    for (int i = 0; i < N; ++i) fillFractalRow(*tables, i, texels + 4 * N * i);
}
