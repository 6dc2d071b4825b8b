/*
 * Hands out aligned heap blocks and generates the program's fixed table of random floats. Each
 * block's raw and aligned addresses are recorded in AlignedBlockTable, which lets FreeAligned get
 * from the address a caller holds back to the one the heap knows. FillRandomTable takes its block
 * from the allocator passed in and fills it through NextRandom, whose state persists between
 * calls, so the values depend on how many draws came before.
 */
#include "shell/aligned.h"

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

AlignedBlockTableRecord AlignedBlockTable = {};
float* RandomTable = nullptr;

void* AllocAligned(size_t alignment, size_t size) {
    AlignedBlockTableRecord& table = AlignedBlockTable;
    if (table.used >= ALIGNED_BLOCK_SLOTS - 1) {
        platform::fatalError("alignedalloc error");
        return nullptr;
    }
    void* raw = std::calloc(1, size + alignment);
    if (!raw) {
        platform::fatalError("memory allocation failed");
        return nullptr;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next multiple of the alignment; with 64, address 0x1009 becomes 0x1040.
    // This skips at most alignment - 1 bytes, which the extra `alignment` bytes of the allocation
    // cover.
    void* aligned = reinterpret_cast<void*>((address + alignment - 1) & ~(uintptr_t)(alignment - 1));
    int slot = 0;
    while (slot < table.used && table.rawBlocks[slot]) ++slot;
    if (slot == table.used) ++table.used;
    table.rawBlocks[slot] = raw;
    table.alignedAddresses[slot] = aligned;
    return aligned;
}

void FreeAligned(void* pointer) {
    AlignedBlockTableRecord& table = AlignedBlockTable;
    for (int slot = 0; slot < table.used; ++slot) {
        // A freed slot keeps its stale aligned address; only a live raw block counts.
        if (table.alignedAddresses[slot] == pointer && table.rawBlocks[slot]) {
            std::free(table.rawBlocks[slot]);
            table.rawBlocks[slot] = nullptr;
            return;
        }
    }
}

namespace {
constexpr int32_t M1 = 2147483563, A1 = 40014, Q1 = 53668, R1 = 12211;
constexpr int32_t M2 = 2147483399, A2 = 40692, Q2 = 52774, R2 = 3791;
constexpr int32_t SHUFFLE_SIZE = 32;
constexpr int32_t SHUFFLE_DIVISOR = 1 + (M1 - 1) / SHUFFLE_SIZE;  // 67108862
constexpr double SCALE = 1.0 / M1;
constexpr double UPPER = 0.99999988;

int32_t idum = -1;
int32_t idum2 = 123456789;
int32_t iy = 0;
int32_t shuffle[SHUFFLE_SIZE] = {};

// (a * x) mod m without overflow (Schrage's method).
int32_t advance(int32_t x, int32_t a, int32_t q, int32_t r, int32_t m) {
    int32_t k = x / q;
    x = a * (x - k * q) - k * r;
    if (x < 0) x += m;
    return x;
}
}  // namespace

float NextRandom() {
    // The initial idum of -1 triggers seeding on the first call: both generators start from 1, the
    // first eight draws are discarded and the next 32 fill the shuffle table from the top down.
    if (idum <= 0) {
        idum = -idum < 1 ? 1 : -idum;
        idum2 = idum;
        for (int j = SHUFFLE_SIZE + 7; j >= 0; --j) {
            idum = advance(idum, A1, Q1, R1, M1);
            if (j < SHUFFLE_SIZE) shuffle[j] = idum;
        }
        iy = shuffle[0];
    }
    idum = advance(idum, A1, Q1, R1, M1);
    idum2 = advance(idum2, A2, Q2, R2, M2);
    // The previous output picks the slot: iy is in 1..M1 - 1, so the quotient stays in 0..31. The
    // slot is read before the new draw replaces it.
    int32_t j = iy / SHUFFLE_DIVISOR;
    iy = shuffle[j] - idum2;
    shuffle[j] = idum;
    if (iy < 1) iy += M1 - 1;
    double v = SCALE * iy;
    // The largest quotients would round to 1.0f when narrowed to float, so they are capped just
    // below it.
    if (v > UPPER) return static_cast<float>(UPPER);
    return static_cast<float>(v);
}

bool FillRandomTable(BlockAllocator allocate) {
    RandomTable = static_cast<float*>(allocate(256, RANDOM_TABLE_SIZE * sizeof(float)));
    if (!RandomTable) {
        platform::fatalError("not enough memory");
        return false;
    }
    for (int i = 0; i < RANDOM_TABLE_SIZE; ++i) RandomTable[i] = NextRandom();
    return true;
}
