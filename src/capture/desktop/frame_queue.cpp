/*
 * Passes pixel buffers through a ring of preallocated slots. The drawing thread acquires a slot,
 * fills it without holding the lock and submits it; the writer thread gives it to the callback and
 * then frees it. One mutex guards the ring's positions and flags, with one condition variable for
 * each direction of waiting. Acquire and submit must alternate.
 */
#include "capture/frame_queue.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct FrameQueue {
    std::vector<std::vector<uint8_t>> slots;
    FrameWriteFunction write = nullptr;
    void* context = nullptr;
    std::mutex lock;
    std::condition_variable frameReady;  // writer waits: a frame handed over, or the end
    std::condition_variable slotFree;    // drawing thread waits: a slot written, or a failure
    size_t first = 0;      // slot of the oldest frame not yet written
    size_t filled = 0;     // frames handed over and not yet written
    bool acquired = false; // the drawing thread holds slot (first + filled)
    bool ending = false;
    bool failed = false;
    uint64_t written = 0;
    std::string error;
    std::thread writer;
};

namespace {

void writeFrames(FrameQueue* q) {
    std::unique_lock<std::mutex> hold(q->lock);
    for (;;) {
        q->frameReady.wait(hold, [q] { return q->filled > 0 || q->ending; });
        if (q->filled == 0) return;  // ending, and everything is written
        const uint8_t* pixels = q->slots[q->first].data();
        const uint64_t index = q->written;
        // The callback runs unlocked, so the drawing thread can go on using other slots. The slot
        // stays counted in filled until the write returns, which stops acquireFrameSlot from
        // handing it out while it is being read.
        hold.unlock();
        std::string error;
        bool ok = q->write(q->context, index, pixels, &error);
        hold.lock();
        if (!ok) {
            q->failed = true;
            q->error = error;
            q->slotFree.notify_all();
            return;
        }
        q->first = (q->first + 1) % q->slots.size();
        --q->filled;
        ++q->written;
        q->slotFree.notify_all();
    }
}

}  // namespace

FrameQueue* createFrameQueue(int slots, size_t frameBytes, FrameWriteFunction write, void* context) {
    assert(slots >= 1 && write && "createFrameQueue: at least one slot and a write function");
    FrameQueue* q = new FrameQueue;
    q->slots.assign(static_cast<size_t>(slots), std::vector<uint8_t>(frameBytes));
    q->write = write;
    q->context = context;
    // Started last, because writeFrames uses the slots, callback and context set above.
    q->writer = std::thread(writeFrames, q);
    return q;
}

uint8_t* acquireFrameSlot(FrameQueue* q) {
    std::unique_lock<std::mutex> hold(q->lock);
    assert(!q->acquired && "acquireFrameSlot: hand the last slot over first");
    q->slotFree.wait(hold, [q] { return q->failed || q->filled < q->slots.size(); });
    if (q->failed) return nullptr;
    q->acquired = true;
    // With 3 slots, first 2 and filled 2, this is slot (2 + 2) % 3 = 1. A finished write raises
    // first and lowers filled together, so the held slot's position does not move.
    return q->slots[(q->first + q->filled) % q->slots.size()].data();
}

void submitFrameSlot(FrameQueue* q) {
    std::lock_guard<std::mutex> hold(q->lock);
    assert(q->acquired && "submitFrameSlot: acquire a slot first");
    q->acquired = false;
    ++q->filled;
    q->frameReady.notify_one();
}

FrameQueueResult destroyFrameQueue(FrameQueue* q) {
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->ending = true;
        q->frameReady.notify_one();
    }
    // After the join no other thread changes the fields, so they are read without the lock.
    q->writer.join();
    FrameQueueResult result{q->written, q->failed, q->error};
    delete q;
    return result;
}
