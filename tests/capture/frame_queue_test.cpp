// The capture's frame queue: frames reach the writer whole and in the order handed over,
// whatever the number of slots and however the writer's pace varies; a failed write ends
// the queue without a hang, and nothing is written after it.
#include "capture/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t FRAME_BYTES = 4099;  // not a round number, so a short copy shows

// The bytes of frame `index`: different in every frame and at every offset.
uint8_t patternByte(uint64_t index, size_t offset) {
    return static_cast<uint8_t>((index * 131u + offset * 7u + (offset >> 8)) & 0xFF);
}

// What the writer saw: the indices in order, and whether each frame's bytes were right.
struct Recorder {
    std::vector<uint64_t> indices;
    std::vector<bool> bytesRight;
    uint64_t failAt = UINT64_MAX;  // this frame's write fails
    int slowEvery = 0;             // every n-th write pauses, so the queue fills up
};

bool recordFrame(void* context, uint64_t index, const uint8_t* pixels, std::string* error) {
    Recorder& r = *static_cast<Recorder*>(context);
    if (index == r.failAt) {
        *error = "frame " + std::to_string(index) + ": No space left on device";
        return false;
    }
    bool right = true;
    for (size_t i = 0; i < FRAME_BYTES; ++i) right = right && pixels[i] == patternByte(index, i);
    r.indices.push_back(index);
    r.bytesRight.push_back(right);
    if (r.slowEvery > 0 && index % static_cast<uint64_t>(r.slowEvery) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// Hands over `frames` patterned frames; returns how many the queue accepted.
uint64_t handOver(FrameQueue* queue, uint64_t frames) {
    for (uint64_t k = 0; k < frames; ++k) {
        uint8_t* slot = acquireFrameSlot(queue);
        if (!slot) return k;
        for (size_t i = 0; i < FRAME_BYTES; ++i) slot[i] = patternByte(k, i);
        submitFrameSlot(queue);
    }
    return frames;
}

TEST(FrameQueue, FramesArriveWholeAndInOrder) {
    struct Case {
        const char* name;
        int slots;
        uint64_t frames;
        int slowEvery;
    };
    const Case cases[] = {
        {"one slot: drawing and writing take turns", 1, 40, 0},
        {"a slow writer: the drawing thread waits for slots", 3, 120, 3},
        {"a fast writer", 4, 300, 0},
        {"no frame at all", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.slowEvery = c.slowEvery;
        FrameQueue* queue = createFrameQueue(c.slots, FRAME_BYTES, recordFrame, &recorder);
        EXPECT_EQ(handOver(queue, c.frames), c.frames);
        FrameQueueResult result = destroyFrameQueue(queue);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.written, c.frames);
        ASSERT_EQ(recorder.indices.size(), c.frames);
        for (uint64_t k = 0; k < c.frames; ++k) {
            EXPECT_EQ(recorder.indices[k], k);
            EXPECT_TRUE(recorder.bytesRight[k]) << "frame " << k << " arrived changed";
        }
    }
}

// The drawing thread learns of the failure at its next frames (within the queue's
// length), the frames before the failed one are all written, none after it.
TEST(FrameQueue, AFailedWriteEndsTheQueueCleanly) {
    struct Case {
        int slots;
        uint64_t failAt;
    };
    const Case cases[] = {{1, 0}, {1, 5}, {4, 0}, {4, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slots " + std::to_string(c.slots) + ", failing frame " + std::to_string(c.failAt));
        Recorder recorder;
        recorder.failAt = c.failAt;
        recorder.slowEvery = 2;
        FrameQueue* queue = createFrameQueue(c.slots, FRAME_BYTES, recordFrame, &recorder);
        const uint64_t offered = 100;
        uint64_t accepted = handOver(queue, offered);
        EXPECT_LT(accepted, offered) << "the queue kept taking frames after the failure";
        EXPECT_GT(accepted, c.failAt);
        EXPECT_LE(accepted, c.failAt + 1 + static_cast<uint64_t>(c.slots));
        FrameQueueResult result = destroyFrameQueue(queue);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.written, c.failAt);
        EXPECT_EQ(result.error, "frame " + std::to_string(c.failAt) + ": No space left on device");
        ASSERT_EQ(recorder.indices.size(), c.failAt);
        for (uint64_t k = 0; k < c.failAt; ++k) EXPECT_TRUE(recorder.bytesRight[k]);
    }
}

}  // namespace
