// The flash measure on small synthetic frame sequences: the rate rule, the area rule,
// transitions accumulated over slow changes, and the red rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flash_analysis.h"
#include "flash_report.h"
#include "scene_ranges.h"

namespace {

// 96x72 frames: the 10-degree field is 32x24 pixels, a quarter of it 192 pixels.
constexpr int W = 96, H = 72;

struct Rgb8 {
    uint8_t r, g, b;
};
constexpr Rgb8 BLACK{0, 0, 0}, WHITE{255, 255, 255};

// A frame of one colour with a square of another in its top-left corner.
std::vector<uint8_t> frame(Rgb8 background, Rgb8 square = {}, int side = 0) {
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb8 c = x < side && y < side ? square : background;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return rgb;
}

using Sequence = std::function<std::vector<uint8_t>(int frame)>;

FlashReport measure(const Sequence& sequence, int frames, double fps = 60.0) {
    FlashAnalyser* analyser = createFlashAnalyser(W, H);
    std::vector<FrameFlashes> found;
    for (int i = 0; i < frames; ++i) found.push_back(analyseFrame(analyser, sequence(i).data()));
    const FlashField field = analyserField(analyser);
    destroyFlashAnalyser(analyser);
    return summariseFlashes(found, field, fps, 0.0, builtInScenes());
}

double mostGeneral(const FlashReport& r) {
    double most = 0;
    for (const FlashRow& row : r.seconds) most = std::max(most, row.generalFlashes);
    return most;
}
double mostRed(const FlashReport& r) {
    double most = 0;
    for (const FlashRow& row : r.seconds) most = std::max(most, row.redFlashes);
    return most;
}

// Two pictures in turn, each held for half a period of `hz` at 60 frames per second
// (frame i shows the second picture in the odd half-periods).
Sequence alternating(double hz, std::vector<uint8_t> a, std::vector<uint8_t> b) {
    return [=](int i) { return static_cast<int>(i * 2.0 * hz / 60.0) % 2 ? b : a; };
}

// sRGB byte of a linear value (for fixtures of a given luminance or red measure).
uint8_t srgbByte(double linear) {
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

struct FlashCase {
    const char* name;
    Sequence sequence;
    double general, red;  // the most flashes in any one second
    bool fails;
};
void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class FlashRules : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashRules, CountsFlashesPerSecond) {
    const FlashCase& c = GetParam();
    const FlashReport r = measure(c.sequence, 180);  // three seconds
    EXPECT_DOUBLE_EQ(mostGeneral(r), c.general);
    EXPECT_DOUBLE_EQ(mostRed(r), c.red);
    EXPECT_EQ(r.failingSeconds > 0, c.fails) << verdictLine(r);
}

// Red: a saturated red at linear 0.4 against black changes the red measure by 128 and
// luminance by only 0.085 (no general transition); the grey of the same luminance is no
// red at all.
const uint8_t RED_BYTE = srgbByte(0.4);
const uint8_t GREY_BYTE = srgbByte(0.2126 * 0.4);

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FlashRules,
    ::testing::Values(
        // Whole-frame black/white: 4 Hz is 8 transitions a second, 3 Hz 6 (allowed).
        FlashCase{"FullFrame4Hz", alternating(4, frame(BLACK), frame(WHITE)), 4.0, 0.0, true},
        FlashCase{"FullFrame3Hz", alternating(3, frame(BLACK), frame(WHITE)), 3.0, 0.0, false},
        // A 12x12 square (144 pixels) is under the quarter field (192); 16x16 (256) is over.
        FlashCase{"SmallSquareBelowArea", alternating(6, frame(BLACK), frame(BLACK, WHITE, 12)), 0.0, 0.0, false},
        FlashCase{"SquareAboveArea", alternating(6, frame(BLACK), frame(BLACK, WHITE, 16)), 6.0, 0.0, true},
        // Light changes that never take the darker side below 0.8 are no flash.
        FlashCase{"BrightOnly", alternating(6, frame({235, 235, 235}), frame(WHITE)), 0.0, 0.0, false},
        FlashCase{"SaturatedRed", alternating(6, frame(BLACK), frame({RED_BYTE, 0, 0})), 0.0, 6.0, true},
        FlashCase{"GreyOfTheRedsLuminance", alternating(6, frame(BLACK), frame({GREY_BYTE, GREY_BYTE, GREY_BYTE})),
                  0.0, 0.0, false}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

// A rise spread over many frames, each step far below a transition, is one transition.
TEST(FlashTransitions, SlowRampIsOneTransition) {
    FlashAnalyser* analyser = createFlashAnalyser(W, H);
    int rises = 0, falls = 0, first = -1;
    for (int i = 0; i <= 40; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / 40);  // black to white in 40 steps
        const FrameFlashes f = analyseFrame(analyser, frame({v, v, v}).data());
        rises += (f.general & 1) != 0;
        falls += (f.general & 2) != 0;
        if (f.general && first < 0) first = i;
    }
    destroyFlashAnalyser(analyser);
    EXPECT_EQ(rises, 1);
    EXPECT_EQ(falls, 0);
    // Reported where the rise first reaches 0.1 in luminance: sRGB byte 90 is 0.102, byte 89
    // 0.0999; frame 14 is byte 89, frame 15 byte 95.
    EXPECT_EQ(first, 15);
}

// Ramps up and down over ten frames each: every ramp is one transition, so a 3 Hz
// triangle wave gives 3 flashes a second, a 4 Hz one 4 (the rate rule on slow changes).
TEST(FlashTransitions, RampsCountLikeSteps) {
    auto triangle = [](double hz) -> Sequence {
        return [hz](int i) {
            const double phase = std::fmod(i * hz / 60.0, 1.0);
            const double level = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
            const uint8_t v = static_cast<uint8_t>(std::lround(level * 255.0));
            return frame({v, v, v});
        };
    };
    EXPECT_DOUBLE_EQ(mostGeneral(measure(triangle(3), 180)), 3.0);
    EXPECT_DOUBLE_EQ(mostGeneral(measure(triangle(4), 180)), 4.0);
}

// Ripples smaller than a transition on top of a slow rise do not split it.
TEST(FlashTransitions, RippleDoesNotSplitARise) {
    FlashAnalyser* analyser = createFlashAnalyser(W, H);
    int transitions = 0;
    for (int i = 0; i <= 60; ++i) {
        const double level = i / 60.0 + (i % 2 ? 0.04 : 0.0);
        const uint8_t v = static_cast<uint8_t>(std::lround(std::min(1.0, level) * 255.0));
        transitions += analyseFrame(analyser, frame({v, v, v}).data()).general != 0;
    }
    destroyFlashAnalyser(analyser);
    EXPECT_EQ(transitions, 1);
}

// Black and white stripes, 8 pixels wide, moving 4 pixels a frame: every pixel swings
// fully at 7.5 Hz, but in every frame as many rise as fall beside them; the picture as a
// whole does not flash. The whole frame flipping at the same rate does.
TEST(FlashTransitions, MovingPatternIsNoFlash) {
    auto stripes = [](int shift) {
        std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t v = ((x + shift) / 8) % 2 ? 255 : 0;
                for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * W + x) * 3 + c] = v;
            }
        return rgb;
    };
    EXPECT_DOUBLE_EQ(mostGeneral(measure([&](int i) { return stripes(4 * i); }, 120)), 0.0);
    const double flipping = mostGeneral(measure([&](int i) { return frame((i / 4) % 2 ? WHITE : BLACK); }, 120));
    EXPECT_GT(flipping, 3.0);
}

TEST(FlashField, ScalesWcagsFieldToTheFrame) {
    struct Case {
        int width, height, fieldWidth, fieldHeight, threshold;
    };
    for (const Case& c : {Case{1024, 768, 341, 256, 21824}, Case{320, 180, 107, 60, 1605},
                          Case{160, 90, 53, 30, 398}, Case{96, 72, 32, 24, 192}}) {
        const FlashField f = flashFieldOf(c.width, c.height);
        EXPECT_EQ(f.width, c.fieldWidth) << c.width;
        EXPECT_EQ(f.height, c.fieldHeight) << c.height;
        EXPECT_EQ(f.areaThreshold, c.threshold) << c.width;
    }
}

// The rows: seconds and beats by the capture's clock, the scene by the scene list, a
// second whose one-second periods reach into the next scene named by both, and flashes
// counted for the scene they happen in.
TEST(FlashReport, RowsFollowTheClockAndTheScenes) {
    std::vector<FrameFlashes> frames(300);  // 10 s at 30 frames per second from beat 360
    for (size_t i = 240; i < 270; ++i) frames[i].general = i % 2 ? 1 : 2;  // second 8: beats 378.4-380.6
    const FlashReport r = summariseFlashes(frames, flashFieldOf(W, H), 30.0, 360.0, builtInScenes());
    ASSERT_EQ(r.seconds.size(), 10u);
    EXPECT_EQ(r.seconds[1].name, "bare tubes");           // periods up to beat 366.7
    EXPECT_EQ(r.seconds[2].name, "bare tubes / finale");  // periods from 364.6 to 368.9
    EXPECT_DOUBLE_EQ(r.seconds[3].firstBeat, 360.0 + 3 * 2.3);
    EXPECT_EQ(r.seconds[4].name, "finale");
    EXPECT_DOUBLE_EQ(r.seconds[8].generalFlashes, 15.0);
    EXPECT_EQ(r.failingSeconds, 2);  // seconds 7 and 8 start periods that hold them
    ASSERT_EQ(r.scenes.size(), 8u);
    EXPECT_EQ(r.scenes[6].failingSeconds, 0);  // bare tubes
    EXPECT_DOUBLE_EQ(r.scenes[6].generalFlashes, 0.0);
    EXPECT_EQ(r.scenes[7].failingSeconds, 2);  // finale
    EXPECT_DOUBLE_EQ(r.scenes[7].generalFlashes, 15.0);
}

}  // namespace
