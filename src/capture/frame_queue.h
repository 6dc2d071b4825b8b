// A bounded queue of captured frames between the drawing thread and one writer thread.
// The drawing thread fills a free slot with a frame's pixels and hands it over; the
// writer takes the frames in the order they were handed over, writes each with the
// given function and frees its slot. At most `slots` frames of `frameBytes` bytes are
// held, so memory stays bounded however slow the disk or the encoder is: the drawing
// thread waits for a slot when all are full.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes frame number `index` (0, 1, 2... in the order handed over). Runs on the writer
// thread. On failure returns false with the message in *error; no frame is written after.
using FrameWriteFunction = bool (*)(void* context, uint64_t index, const uint8_t* pixels, std::string* error);

struct FrameQueue;
// Starts the writer thread. `slots` at least 1.
FrameQueue* createFrameQueue(int slots, size_t frameBytes, FrameWriteFunction write, void* context);

// The next free slot, waiting for one while all are full; null once a write has failed
// (the queue takes no more frames then). Drawing thread only; hand it over before the next call.
uint8_t* acquireFrameSlot(FrameQueue* queue);
// Hands the slot from the last acquireFrameSlot to the writer.
void submitFrameSlot(FrameQueue* queue);

struct FrameQueueResult {
    uint64_t written;   // frames written, all of them before any failed one
    bool failed;
    std::string error;  // the failed write's message
};
// Waits until every frame handed over is written (or a write has failed), ends the
// writer thread and frees the queue.
FrameQueueResult destroyFrameQueue(FrameQueue* queue);
