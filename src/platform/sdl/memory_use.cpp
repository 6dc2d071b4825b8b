// Linux: the allocator's set-up, dead pages handed back, processor time and the peak
// resident size (memory_use.h).
#include "platform/memory_use.h"

#include <cstdint>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace platform {
void tuneAllocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

void discardPages(void* start, size_t bytes) {
    static const uintptr_t pageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t first = (reinterpret_cast<uintptr_t>(start) + pageBytes - 1) & ~(pageBytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(pageBytes - 1);
    // Private anonymous pages (the heap) come back zero-filled on the next touch.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void processorTimes(double* threadMs, double* processMs) {
    auto milliseconds = [](clockid_t clock) {
        timespec now;
        if (clock_gettime(clock, &now) != 0) return 0.0;
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
    };
    *threadMs = milliseconds(CLOCK_THREAD_CPUTIME_ID);
    *processMs = milliseconds(CLOCK_PROCESS_CPUTIME_ID);
}

size_t peakResidentBytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}
}  // namespace platform
