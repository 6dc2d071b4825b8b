// The music stream's frames from the play cursor on, decoded ahead by a worker thread.
//
// The worker keeps a ring of AHEAD_FRAMES decoded frames ahead of the play cursor. The
// mixer only copies out of it; should it find frames missing (after a seek, at a loop's
// restart, or when the worker fell behind) it decodes them itself, so the sound is right
// either way and only the time to get it differs. Decoding gives the same samples whoever
// runs it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/decode.h"

namespace audio {

constexpr uint32_t AHEAD_FRAMES = 2 * MIX_RATE;  // decoded ahead of the play cursor: 2 s
constexpr uint32_t DECODE_STEP_FRAMES = 4096;    // decoded by the worker per pass

class MusicBuffer {
public:
    // Takes over `reader` (closed by the destructor) and starts the worker at frame 0.
    explicit MusicBuffer(MusicReader* reader);
    // Stops and joins the worker, then closes the reader.
    ~MusicBuffer();

    uint32_t frames() const { return frames_; }

    // The worker starts decoding at `frame` (a new play position).
    void restartAt(uint32_t frame);

    // Copies frames [first, first + count) (count <= AHEAD_FRAMES, inside the sound) to
    // `out` (interleaved stereo) and releases everything before first + count to the worker.
    void read(uint32_t first, uint32_t count, int16_t* out);

    // Reads the mixer had to decode itself because the worker was not ahead of them.
    uint32_t stalls();

private:
    void store(uint32_t first, uint32_t count, const int16_t* frames);
    void work();

    MusicReader* const reader_;  // used under decoderLock_ only
    const uint32_t frames_;
    std::mutex decoderLock_;  // taken before ringLock_ when both are held
    std::mutex ringLock_;
    std::condition_variable wake_;
    std::vector<int16_t> ring_;     // frame f in slot f % AHEAD_FRAMES
    uint32_t ringStart_ = 0;        // frames [ringStart_, ringEnd_) are decoded
    uint32_t ringEnd_ = 0;
    uint64_t generation_ = 0;       // counts restarts of the ring
    uint32_t stalls_ = 0;
    bool stopping_ = false;
    std::vector<int16_t> scratch_;  // the mixer's own decoding, under decoderLock_
    std::thread worker_;            // last: starts once everything above exists
};

}  // namespace audio
