// The browser: the allocator, dead pages, processor time and the peak resident size
// (memory_use.h), as far as a wasm heap has them.
#include <emscripten/heap.h>

#include "platform/memory_use.h"

namespace platform {

void tuneAllocator() {}
// Memory handed back would only be grown again: the wasm heap never shrinks.
void discardPages(void*, size_t) {}

// The browser does not say how much processor time the page used.
void processorTimes(double* threadMs, double* processMs) {
    *threadMs = 0.0;
    *processMs = 0.0;
}

// The wasm memory only grows, so its size is the largest the program has had.
size_t peakResidentBytes() { return emscripten_get_heap_size(); }

}  // namespace platform
