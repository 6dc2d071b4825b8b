// A wasm memory never shrinks: the freed blocks stay in the allocator for reuse.
#include "heap_trim.h"

void returnFreedHeapToSystem() {}
