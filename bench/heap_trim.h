// Hands the heap's freed memory back to the system, so that the next allocations start
// from fresh pages as at the program's start. Where the heap cannot shrink (a wasm
// memory only grows) it does nothing, and the next allocations reuse freed memory.
#pragma once

void returnFreedHeapToSystem();
