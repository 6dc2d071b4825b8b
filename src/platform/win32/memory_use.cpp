// Windows: the allocator's set-up, dead pages handed back, processor time and the peak
// resident size (memory_use.h).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <psapi.h>

#include <cstdint>

#include "platform/memory_use.h"

namespace platform {

// The Windows heap keeps freed blocks for reuse by itself; nothing to tune.
void tuneAllocator() {}

void discardPages(void* start, size_t bytes) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uintptr_t pageBytes = system.dwPageSize;
    uintptr_t first = (reinterpret_cast<uintptr_t>(start) + pageBytes - 1) & ~(pageBytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(pageBytes - 1);
    if (end <= first) return;
    void* pages = reinterpret_cast<void*>(first);
    // The contents stop mattering (they are not written to the paging file), and
    // unlocking pages that were never locked takes them out of the working set.
    VirtualAlloc(pages, end - first, MEM_RESET, PAGE_READWRITE);
    VirtualUnlock(pages, end - first);
}

void processorTimes(double* threadMs, double* processMs) {
    // User plus kernel time, in units of 100 ns.
    auto milliseconds = [](const FILETIME& kernel, const FILETIME& user) {
        auto ticks = [](const FILETIME& t) {
            return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-4;
    };
    FILETIME created, exited, kernel, user;
    *threadMs = GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ? milliseconds(kernel, user) : 0.0;
    *processMs = GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) ? milliseconds(kernel, user) : 0.0;
}

size_t peakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

}  // namespace platform
