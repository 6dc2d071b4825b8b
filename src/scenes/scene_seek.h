// Starting the show anywhere: the scenes' state at a music position, exactly as a run
// from beat 0 that drew a frame at each step of a steady frame clock leaves it.
#pragma once
#include <cstdint>

// A steady frame clock: frame n shows music frame origin + n * musicFrames / frames
// (rounded down). A capture at N/D frames per second from its --from is {44100 D, N, the
// music frame of --from}.
struct FrameGrid {
    uint64_t musicFrames;
    uint64_t frames;
    uint64_t origin = 0;
};
// The frame clock a seek assumes in real-time play, where frames come as the display
// allows: 60 per second. How many there were changes at most when a tube's next slab
// appears, by a frame.
constexpr FrameGrid REAL_TIME_FRAME_GRID{44100, 60};
inline FrameGrid captureFrameGrid(int fpsNumerator, int fpsDenominator, uint64_t origin = 0) {
    return FrameGrid{44100ull * static_cast<uint64_t>(fpsDenominator), static_cast<uint64_t>(fpsNumerator), origin};
}

// The music frame of frame n on the grid.
uint64_t gridMusicFrame(const FrameGrid& grid, uint64_t n);

// Puts SceneParams and every scene's state where a run from beat 0 leaves them before
// its first frame at or past music frame `musicFrame`: the start-up's warm-up, then
// every frame of the grid before it, each one's Timeline followed by what its draw would
// change (scenes.h, skip). The tubes' slabs are built by the scene's next draw, and only
// the ones it shows. Returns the frames stepped through.
uint64_t seekScenes(uint64_t musicFrame, const FrameGrid& grid);
// Goes on from where the scenes are through the frames of `grid` before music frame
// `musicFrame` (a part of a capture: the capture's own frames after its --from).
uint64_t stepScenes(uint64_t musicFrame, const FrameGrid& grid);
