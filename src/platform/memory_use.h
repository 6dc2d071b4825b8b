// The process's memory and processor time: the allocator's set-up, handing dead pages
// back, the peak resident size and the processor time used so far. Main thread, except
// where a call says otherwise.
#pragma once
#include <cstddef>

namespace platform {

// Keeps large blocks in the process heap instead of fresh mappings, so buffers reused
// every frame are not page-faulted in again. Call once, before any large allocation.
void tuneAllocator();

// Hands the whole pages inside [start, start + bytes) back to the system: they stay
// allocated, but their contents are lost (they read as zeros on Linux, as anything on
// Windows) and they leave the resident set until touched again. For the dead part of a
// large block that is written before it is read again (a ring buffer behind its oldest
// entry), so that the pages it has swept do not all stay resident. Any thread.
void discardPages(void* start, size_t bytes);

// Processor time used so far, in milliseconds: by the calling thread and by the whole
// process (every thread). Either is 0 when unknown.
void processorTimes(double* threadMs, double* processMs);

// The largest resident size the process has had so far, in bytes (0 when unknown).
size_t peakResidentBytes();

}  // namespace platform
