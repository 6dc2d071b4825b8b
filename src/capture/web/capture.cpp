// Capture in the browser: nothing is written anywhere. The page's still (?frame=BEAT)
// runs a capture of one frame, and the frame it draws stays on the canvas.
#include "capture/capture.h"

#include "platform/gl.h"
#include "platform/platform.h"

namespace {
uint64_t g_frames = 0;
uint64_t g_audioFrames = 0;
}  // namespace

bool captureNamesVideo(const char*) { return false; }
bool videoEncoderFound() { return false; }
bool captureWantsVideo(const char*) { return false; }

void setCapturePart(uint64_t) {}
bool prepareCaptureFolder(const char*, const char**) { return false; }
int runCaptureParts(const std::string&, const std::vector<std::string>&, const char*, uint64_t, int) { return 1; }
bool joinCaptureAudio(const char*, const uint64_t*, int, const char**) { return false; }

bool openCapture(const char*, int, int, int, int, const char**) {
    g_frames = g_audioFrames = 0;
    // The capture loop draws through a function pointer: its swaps must not suspend.
    platform::setSwapsYield(false);
    return true;
}

// Puts the frame just drawn on the canvas, where it stays.
bool captureFrame() {
    glWebPresent();
    ++g_frames;
    return true;
}

bool captureAudio(const int16_t*, uint32_t frames) {
    g_audioFrames += frames;
    return true;
}

bool closeCapture(bool, CaptureTotals* totals, const char**) {
    *totals = CaptureTotals{g_frames, g_audioFrames};
    return true;
}
