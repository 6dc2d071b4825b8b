/*
 * Runs a decoder thread that fills a short queue of frames while the caller empties it from the
 * front. One mutex guards the queue and its two flags, and one condition variable wakes either
 * side after a change. The path list is filled before the thread starts and is read without the
 * lock after that. A frame that cannot be read travels through the queue as an entry with an error
 * text, so the good frames before it are still delivered.
 */
#include "frame_stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Limits the queue, not the decoding: with 8 entries waiting, the thread may hold a ninth decoded
// frame until there is room.
constexpr size_t DECODED_AHEAD = 8;

struct Decoded {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    std::string file, error;  // error: the frame could not be read
};
}  // namespace

struct FrameStream {
    std::vector<std::string> files;
    std::deque<Decoded> ready;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false, finished = false;
    std::thread decoder;
};

namespace {
void decodeAll(FrameStream* s) {
    for (const std::string& file : s->files) {
        Decoded d;
        d.file = file;
        // Decoding is the slow step and runs before the lock is taken, so the caller can take
        // ready frames meanwhile.
        const bool ok = readFrame(file, &d.rgb, &d.width, &d.height, &d.error);
        std::unique_lock<std::mutex> hold(s->lock);
        s->changed.wait(hold, [&] { return s->stopping || s->ready.size() < DECODED_AHEAD; });
        if (s->stopping) return;
        s->ready.push_back(std::move(d));
        s->changed.notify_all();
        // The failed entry is already queued; nothing after it is decoded, and finished is set
        // below.
        if (!ok) break;
    }
    std::lock_guard<std::mutex> hold(s->lock);
    s->finished = true;
    s->changed.notify_all();
}
}  // namespace

FrameStream* openFrameStream(const FrameFolder& frames) {
    FrameStream* s = new FrameStream;
    s->files = frames.files;
    s->decoder = std::thread(decodeAll, s);
    return s;
}

void closeFrameStream(FrameStream* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        // Set under the lock so that the decoder cannot miss it between testing its condition and
        // going to sleep.
        s->stopping = true;
        s->changed.notify_all();
    }
    // The thread uses *s until it returns, so it must be joined before the delete; a frame being
    // decoded is completed first.
    s->decoder.join();
    delete s;
}

bool nextFrame(FrameStream* s, std::vector<uint8_t>* rgb, int* width, int* height, std::string* file,
               std::string* error) {
    std::unique_lock<std::mutex> hold(s->lock);
    s->changed.wait(hold, [&] { return !s->ready.empty() || s->finished; });
    error->clear();
    if (s->ready.empty()) return false;
    Decoded& d = s->ready.front();
    // The failed entry stays at the front, so a further call reports the same error again.
    if (!d.error.empty()) {
        *error = d.error;
        return false;
    }
    rgb->swap(d.rgb);
    *width = d.width;
    *height = d.height;
    *file = d.file;
    s->ready.pop_front();
    s->changed.notify_all();
    return true;
}
