// The flash measure of a sequence of frames, after WCAG 2.3.1 ("Three Flashes or Below
// Threshold"): per pixel, relative luminance (sRGB linearised, 0.2126 R + 0.7152 G +
// 0.0722 B) and the red measure; transitions accumulated over consecutive frames; a
// transition of the frame counts when the pixels that made it in one frame cover at least
// a quarter of a 10-degree field of view. Pixels that rise beside as many that fall in the
// same frame (a pattern moving across the picture) change nothing together, so a field
// window counts its rising pixels less its falling ones, and the other way round.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A transition: the change between a peak and the next valley (or a valley and the next
// peak) of one pixel's measure over time. A slow rise over several frames is one
// transition. A general transition changes relative luminance (0..1) by at least 0.1 with
// the darker side below 0.8; a red one changes (R − G − B) × 320 (linear values, negatives
// taken as 0) by more than 20 with a saturated red, R / (R + G + B) >= 0.8, at one end.
constexpr float GENERAL_TRANSITION = 0.1f;
constexpr float GENERAL_DARKER_BELOW = 0.8f;
constexpr float RED_TRANSITION = 20.0f;
constexpr float RED_SATURATION = 0.8f;
constexpr double MAX_FLASHES_PER_SECOND = 3.0;  // more than this in any one second fails

// The 10-degree field: WCAG takes a 1024x768 screen viewed at 11 to 14 inches, where the
// field is 341x256 pixels; scaled to the frame, that is about a third of its width and a
// third of its height. A transition counts when at least a quarter of the field's pixels
// (`areaThreshold`) make it together inside one field-sized window, wherever it lies (net
// of the pixels inside the window that went the other way).
struct FlashField {
    int frameWidth, frameHeight;
    int width, height;    // the field in pixels of the frame
    int areaThreshold;    // pixels: a quarter of width × height, rounded up
};
FlashField flashFieldOf(int frameWidth, int frameHeight);

// What one frame changed against the frames before it. Directions are bits: 1 a rise,
// 2 a fall; both when different places of the frame went opposite ways.
struct FrameFlashes {
    uint8_t general = 0;
    uint8_t red = 0;
    int generalArea = 0;  // pixels: the largest net of one direction in one field window
    int redArea = 0;      // the same for red transitions
};

// Reads frames one by one and keeps each pixel's transition state. Frames are 8-bit RGB,
// top row first, 3 bytes per pixel, all of the analyser's size.
struct FlashAnalyser;
FlashAnalyser* createFlashAnalyser(int width, int height);
void destroyFlashAnalyser(FlashAnalyser* analyser);
FlashField analyserField(const FlashAnalyser* analyser);
FrameFlashes analyseFrame(FlashAnalyser* analyser, const uint8_t* rgb);

// Flashes in the window of frames [first, first + count): transitions in turn (a rise after
// a rise is the same change going on), halved. A frame with both directions counts two.
double generalFlashesIn(const std::vector<FrameFlashes>& frames, size_t first, size_t count);
double redFlashesIn(const std::vector<FrameFlashes>& frames, size_t first, size_t count);
