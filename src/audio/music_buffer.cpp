/*
 * Decodes music into a ring shared by two threads: a worker appends at ringEnd_, while read copies
 * frames out and moves ringStart_ forward, which gives the worker room. Decoding runs under
 * decoderLock_ and the ring's bounds change under ringLock_, so the mixer can copy while the
 * worker decodes. A jump outside the decoded range empties the ring and raises generation_, which
 * makes the worker drop a pass begun earlier.
 */
#include "audio/music_buffer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/platform.h"

namespace audio {

MusicBuffer::MusicBuffer(MusicReader* reader)
    : reader_(reader), frames_(musicReaderFrames(reader)), ring_(2 * static_cast<size_t>(AHEAD_FRAMES)),
      scratch_(2 * static_cast<size_t>(DECODE_STEP_FRAMES)) {
    // Without threads (the browser), or when none can start, there is no worker: the mixer
    // decodes each block as it reads it, which gives the same samples.
    try {
        if (platform::THREADS_AVAILABLE) worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
    }
}

MusicBuffer::~MusicBuffer() {
    {
        std::lock_guard<std::mutex> hold(ringLock_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The worker may still be inside readMusicFrames, so it has to finish before the reader is
    // closed.
    if (worker_.joinable()) worker_.join();
    closeMusicReader(reader_);
}

void MusicBuffer::restartAt(uint32_t frame) {
    {
        std::lock_guard<std::mutex> hold(ringLock_);
        // A target inside the decoded range keeps what lies after it; ringEnd_ stays put, so a
        // worker pass under way remains valid.
        if (frame >= ringStart_ && frame <= ringEnd_) {
            ringStart_ = frame;
        } else {
            ringStart_ = ringEnd_ = frame;
            ++generation_;
        }
    }
    wake_.notify_one();
}

void MusicBuffer::read(uint32_t first, uint32_t count, int16_t* out) {
    std::unique_lock<std::mutex> ring(ringLock_);
    if (first < ringStart_ || first > ringEnd_ || first + count > ringEnd_) {
        // Not decoded yet: decode here. The decoder lock is taken first, as the
        // worker does, then the ring is looked at again.
        ring.unlock();
        std::lock_guard<std::mutex> decoding(decoderLock_);
        ring.lock();
        // The worker may have stored these frames while the mixer waited for decoderLock_; then
        // nothing is decoded here and no stall is counted.
        if (first < ringStart_ || first > ringEnd_) {
            ringStart_ = ringEnd_ = first;
            ++generation_;
        }
        if (first + count > ringEnd_) {
            ++stalls_;
            ringStart_ = first;
            // Decodes just the missing tail: with ringEnd_ at 5000, a read of 512 frames from 4800
            // needs one step of 312.
            while (ringEnd_ < first + count) {
                uint32_t step = std::min(first + count - ringEnd_, DECODE_STEP_FRAMES);
                readMusicFrames(reader_, ringEnd_, step, scratch_.data());
                store(ringEnd_, step, scratch_.data());
                ringEnd_ += step;
            }
        }
    }
    for (uint32_t done = 0; done < count;) {
        size_t slot = (first + done) % AHEAD_FRAMES;
        uint32_t piece = std::min(count - done, static_cast<uint32_t>(AHEAD_FRAMES - slot));
        std::memcpy(out + 2 * static_cast<size_t>(done), ring_.data() + 2 * slot, piece * 4u);
        done += piece;
    }
    ringStart_ = first + count;
    ring.unlock();
    wake_.notify_one();
}

uint32_t MusicBuffer::stalls() {
    std::lock_guard<std::mutex> hold(ringLock_);
    return stalls_;
}

// Expects ringLock_ held and leaves ringEnd_ to the caller. A block crossing the ring's end is
// split: 512 frames starting 100 slots before it go in as 100, then 412 from slot 0.
void MusicBuffer::store(uint32_t first, uint32_t count, const int16_t* frames) {
    for (uint32_t done = 0; done < count;) {
        size_t slot = (first + done) % AHEAD_FRAMES;
        uint32_t piece = std::min(count - done, static_cast<uint32_t>(AHEAD_FRAMES - slot));
        std::memcpy(ring_.data() + 2 * slot, frames + 2 * static_cast<size_t>(done), piece * 4u);
        done += piece;
    }
}

void MusicBuffer::work() {
    std::vector<int16_t> decoded(2 * static_cast<size_t>(DECODE_STEP_FRAMES));
    std::unique_lock<std::mutex> ring(ringLock_);
    for (;;) {
        // Waits for room for a whole step, so that storing it cannot overwrite frames still to be
        // read.
        wake_.wait(ring, [this] {
            return stopping_ || (ringEnd_ < frames_ && ringEnd_ - ringStart_ + DECODE_STEP_FRAMES <= AHEAD_FRAMES);
        });
        if (stopping_) return;
        uint32_t first = ringEnd_;
        uint32_t count = std::min(DECODE_STEP_FRAMES, frames_ - first);
        uint64_t generation = generation_;
        ring.unlock();
        {
            std::lock_guard<std::mutex> decoding(decoderLock_);
            readMusicFrames(reader_, first, count, decoded.data());
            // Taken before decoderLock_ is released, so a mixer waiting to decode sees the ring as
            // this pass leaves it.
            ring.lock();
        }
        // The mixer may have moved the ring or decoded these frames meanwhile.
        if (generation == generation_ && ringEnd_ == first) {
            store(first, count, decoded.data());
            ringEnd_ = first + count;
        }
    }
}

}  // namespace audio
