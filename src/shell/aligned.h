// Zero-filled heap blocks at a power-of-two alignment, released by address, and the
// table of 65,536 fixed pseudo-random floats every scene draws its layout from.
#pragma once
#include <cstddef>

constexpr int ALIGNED_BLOCK_SLOTS = 512;  // the last slot is never used: 511 blocks at once

struct AlignedBlockTableRecord {
    void* rawBlocks[ALIGNED_BLOCK_SLOTS];      // null when the slot is free
    void* alignedAddresses[ALIGNED_BLOCK_SLOTS];
    int used;                                  // slots in use from the start of the table
};
extern AlignedBlockTableRecord AlignedBlockTable;

// Returns a zero-filled block of `size` bytes whose address is a multiple of `alignment`
// (a power of two), or null after showing a "Fatal error" box and posting a quit request.
void* AllocAligned(size_t alignment, size_t size);
// Releases a block by its aligned address; unknown addresses are ignored.
void FreeAligned(void* pointer);

// L'Ecuyer's two-generator combination with a 32-entry Bays-Durham shuffle; values in (0, 1).
// Only the RandomTable fill calls it.
float NextRandom();

constexpr int RANDOM_TABLE_SIZE = 65536;
// 65,536 values of NextRandom from its initial state, entry 0 first. Read-only once filled.
extern float* RandomTable;

// Where the table's block comes from: AllocAligned in the program; a test hands in one
// that fails.
using BlockAllocator = void* (*)(size_t alignment, size_t size);
// Allocates and fills RandomTable. Without its block the table is neither filled nor
// used: "not enough memory" is shown under "Fatal error", a quit request is posted and
// the result is false, upon which the entry point ends the process with exit code 1.
bool FillRandomTable(BlockAllocator allocate = AllocAligned);
