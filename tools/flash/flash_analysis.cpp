#include "flash_analysis.h"

#include <algorithm>
#include <cmath>

namespace {

// One pixel's measure over time, followed from extreme to extreme. Before the first
// transition `pivot` and `extreme` hold the lowest and highest values seen; after it,
// `pivot` is where the current leg started and `extreme` how far it has gone. A leg ends
// when the measure comes back from its extreme by the threshold, so ripples smaller than
// a transition never split a slow rise.
struct LegTracker {
    float pivot = 0.0f;
    float extreme = 0.0f;
    int8_t direction = 0;    // +1 rising, -1 falling, 0 none yet
    bool counted = false;    // the current leg has been reported
    bool pivotRed = false;   // saturated red at the pivot / at the extreme (red measure only)
    bool extremeRed = false;
};

struct Rgb {
    float r, g, b;
};

float srgbToLinear(int v) {
    const double c = v / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

bool reaches(float change, float threshold, bool strictly) {
    return strictly ? change > threshold : change >= threshold;
}

// Moves the tracker to `value`; returns the direction of a transition that became
// reportable in this frame (0 when none). `strict` is true where the rule says "more than".
int step(LegTracker& t, float value, bool valueRed, float threshold, bool strict, bool red) {
    if (t.direction == 0) {
        if (value < t.pivot) t.pivot = value, t.pivotRed = valueRed;
        if (value > t.extreme) t.extreme = value, t.extremeRed = valueRed;
        if (reaches(value - t.pivot, threshold, strict)) {
            t.direction = 1;  // from the lowest value seen up to here
            t.extreme = value, t.extremeRed = valueRed;
        } else if (reaches(t.extreme - value, threshold, strict)) {
            t.direction = -1;
            t.pivot = t.extreme, t.pivotRed = t.extremeRed;
            t.extreme = value, t.extremeRed = valueRed;
        } else {
            return 0;
        }
        t.counted = false;
    } else if ((value - t.extreme) * t.direction > 0.0f) {
        t.extreme = value, t.extremeRed = valueRed;  // the leg goes on
    } else if (reaches((t.extreme - value) * t.direction, threshold, strict)) {
        t.pivot = t.extreme, t.pivotRed = t.extremeRed;  // it turned: a new leg
        t.extreme = value, t.extremeRed = valueRed;
        t.direction = static_cast<int8_t>(-t.direction);
        t.counted = false;
    }
    if (t.counted || !reaches(std::fabs(t.extreme - t.pivot), threshold, strict)) return 0;
    if (red) {
        if (!t.pivotRed && !t.extremeRed) return 0;
    } else if (std::min(t.pivot, t.extreme) >= GENERAL_DARKER_BELOW) {
        return 0;
    }
    t.counted = true;
    return t.direction;
}

// The largest net rise and the largest net fall inside any window of the field's size:
// `mask` holds +1 for a pixel that rose, -1 for one that fell, 0 otherwise; a window's net
// is their sum, found by a summed-area table.
void largestWindowNet(const std::vector<int8_t>& mask, const FlashField& field, std::vector<int>& sums, int* rise,
                      int* fall) {
    const int w = field.frameWidth, h = field.frameHeight, stride = w + 1;
    sums.assign(static_cast<size_t>(stride) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        int row = 0;
        for (int x = 0; x < w; ++x) {
            row += mask[static_cast<size_t>(y) * w + x];
            sums[static_cast<size_t>(y + 1) * stride + x + 1] = sums[static_cast<size_t>(y) * stride + x + 1] + row;
        }
    }
    int most = 0, least = 0;
    for (int y = 0; y + field.height <= h; ++y) {
        const int* top = &sums[static_cast<size_t>(y) * stride];
        const int* bottom = &sums[static_cast<size_t>(y + field.height) * stride];
        for (int x = 0; x + field.width <= w; ++x) {
            const int n = bottom[x + field.width] - bottom[x] - top[x + field.width] + top[x];
            most = std::max(most, n);
            least = std::min(least, n);
        }
    }
    *rise = most;
    *fall = -least;
}

double flashesIn(const std::vector<FrameFlashes>& frames, size_t first, size_t count, bool red) {
    int transitions = 0;
    uint8_t last = 0;
    const size_t end = std::min(frames.size(), first + count);
    for (size_t i = first; i < end; ++i) {
        const uint8_t d = red ? frames[i].red : frames[i].general;
        if (d == 3) {
            transitions += 2;
            last = 0;
        } else if (d != 0 && d != last) {
            ++transitions;
            last = d;
        }
    }
    return transitions * 0.5;
}

}  // namespace

struct FlashAnalyser {
    FlashField field;
    bool started = false;
    float linear[256];
    std::vector<LegTracker> luminance, redness;
    std::vector<int8_t> masks[2];  // per pixel: +1 a rise, -1 a fall, 0 none (general, red)
    std::vector<int> sums;
};

FlashField flashFieldOf(int frameWidth, int frameHeight) {
    FlashField f;
    f.frameWidth = frameWidth;
    f.frameHeight = frameHeight;
    f.width = std::max(1, static_cast<int>(std::lround(frameWidth * 341.0 / 1024.0)));
    f.height = std::max(1, static_cast<int>(std::lround(frameHeight * 256.0 / 768.0)));
    f.areaThreshold = (f.width * f.height + 3) / 4;
    return f;
}

FlashAnalyser* createFlashAnalyser(int width, int height) {
    FlashAnalyser* a = new FlashAnalyser;
    a->field = flashFieldOf(width, height);
    for (int v = 0; v < 256; ++v) a->linear[v] = srgbToLinear(v);
    const size_t pixels = static_cast<size_t>(width) * height;
    a->luminance.resize(pixels);
    a->redness.resize(pixels);
    for (auto& m : a->masks) m.resize(pixels);
    return a;
}

void destroyFlashAnalyser(FlashAnalyser* analyser) { delete analyser; }

FlashField analyserField(const FlashAnalyser* analyser) { return analyser->field; }

FrameFlashes analyseFrame(FlashAnalyser* a, const uint8_t* rgb) {
    const size_t pixels = a->luminance.size();
    int marked[4] = {0, 0, 0, 0};  // general rises, falls; red rises, falls
    for (size_t i = 0; i < pixels; ++i) {
        const Rgb c{a->linear[rgb[3 * i]], a->linear[rgb[3 * i + 1]], a->linear[rgb[3 * i + 2]]};
        const float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
        const float sum = c.r + c.g + c.b;
        const bool saturatedRed = sum > 0.0f && c.r >= RED_SATURATION * sum;
        const float redMeasure = std::max(0.0f, c.r - c.g - c.b) * 320.0f;
        LegTracker& lt = a->luminance[i];
        LegTracker& rt = a->redness[i];
        if (!a->started) {
            lt.pivot = lt.extreme = lum;
            rt.pivot = rt.extreme = redMeasure;
            rt.pivotRed = rt.extremeRed = saturatedRed;
            for (auto& m : a->masks) m[i] = 0;
            continue;
        }
        const int g = step(lt, lum, false, GENERAL_TRANSITION, false, false);
        const int r = step(rt, redMeasure, saturatedRed, RED_TRANSITION, true, true);
        a->masks[0][i] = static_cast<int8_t>(g);
        a->masks[1][i] = static_cast<int8_t>(r);
        marked[0] += g > 0;
        marked[1] += g < 0;
        marked[2] += r > 0;
        marked[3] += r < 0;
    }
    a->started = true;
    // Pixels that rise beside as many that fall (a pattern moving across the picture)
    // change nothing together: a window counts its rises less its falls.
    int area[4] = {0, 0, 0, 0};
    for (int k = 0; k < 2; ++k)
        if (marked[2 * k] + marked[2 * k + 1] > 0)
            largestWindowNet(a->masks[k], a->field, a->sums, &area[2 * k], &area[2 * k + 1]);
    const int threshold = a->field.areaThreshold;
    FrameFlashes out;
    out.general = static_cast<uint8_t>((area[0] >= threshold ? 1 : 0) | (area[1] >= threshold ? 2 : 0));
    out.red = static_cast<uint8_t>((area[2] >= threshold ? 1 : 0) | (area[3] >= threshold ? 2 : 0));
    out.generalArea = std::max(area[0], area[1]);
    out.redArea = std::max(area[2], area[3]);
    return out;
}

double generalFlashesIn(const std::vector<FrameFlashes>& frames, size_t first, size_t count) {
    return flashesIn(frames, first, count, false);
}

double redFlashesIn(const std::vector<FrameFlashes>& frames, size_t first, size_t count) {
    return flashesIn(frames, first, count, true);
}
