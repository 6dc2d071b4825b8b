#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/aligned.h"

namespace {

// The table is filled once per test program: the generator has a single fixed sequence.
const float* table() {
    static bool filled = FillRandomTable();
    EXPECT_TRUE(filled);
    return RandomTable;
}

TEST(RandomTable, MatchesTheKnownSequence) {
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {
        {0, 0.28538090f}, {1, 0.25335819f},    {2, 0.09346853f},     {3, 0.60849690f},
        {4, 0.90342027f}, {1111, 0.48067585f}, {65535, 0.84166849f},
    };
    const float* r = table();
    for (const Case& c : cases) EXPECT_EQ(r[c.index], c.value) << "entry " << c.index;
}

TEST(RandomTable, EveryEntryIsStrictlyBetweenZeroAndOne) {
    const float* r = table();
    for (int i = 0; i < RANDOM_TABLE_SIZE; ++i) {
        ASSERT_GT(r[i], 0.0f) << "entry " << i;
        ASSERT_LT(r[i], 1.0f) << "entry " << i;
    }
}

int liveBlocks() {
    int live = 0;
    for (int i = 0; i < AlignedBlockTable.used; ++i) live += AlignedBlockTable.rawBlocks[i] != nullptr;
    return live;
}

// Frees every block a test took, so each test starts from the table it found.
struct AlignedBlocks : ::testing::Test {
    std::vector<void*> taken;
    void* take(size_t alignment, size_t size) {
        void* p = AllocAligned(alignment, size);
        if (p) taken.push_back(p);
        return p;
    }
    void TearDown() override {
        for (void* p : taken) FreeAligned(p);
    }
};

TEST_F(AlignedBlocks, AreAlignedAndZeroFilled) {
    for (size_t alignment : {1u, 16u, 32u, 256u, 4096u}) {
        const size_t size = 1000;
        auto* p = static_cast<unsigned char*>(take(alignment, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << "alignment " << alignment;
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    }
}

TEST_F(AlignedBlocks, AFreedSlotIsReusedBeforeTheTableGrows) {
    take(16, 64);
    void* middle = AllocAligned(16, 64);
    take(16, 64);
    const int usedBefore = AlignedBlockTable.used;
    FreeAligned(middle);
    ASSERT_NE(take(16, 64), nullptr);
    EXPECT_EQ(AlignedBlockTable.used, usedBefore);
}

TEST_F(AlignedBlocks, FreeingUnknownOrTwiceFreedAddressesChangesNothing) {
    void* p = AllocAligned(32, 128);
    ASSERT_NE(p, nullptr);
    const int live = liveBlocks();
    int local = 0;
    FreeAligned(&local);
    FreeAligned(nullptr);
    EXPECT_EQ(liveBlocks(), live);
    FreeAligned(p);
    EXPECT_EQ(liveBlocks(), live - 1);
    FreeAligned(p);  // the same address again, nothing allocated in between
    EXPECT_EQ(liveBlocks(), live - 1);
}

TEST_F(AlignedBlocks, The511thSimultaneousBlockIsTheLast) {
    // Fill every free slot; blocks other tests still hold count against the limit too.
    while (take(8, 8)) {
    }
    EXPECT_EQ(AlignedBlockTable.used, ALIGNED_BLOCK_SLOTS - 1);
    EXPECT_EQ(liveBlocks(), ALIGNED_BLOCK_SLOTS - 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AllocAligned(8, 8), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Fatal error: alignedalloc error"), std::string::npos) << message;
}

void* refuseEveryBlock(size_t, size_t) { return nullptr; }

// Without its block the random table is not filled, and the entry point's message says
// why start-up stops: "not enough memory" under "Fatal error", after whatever the
// allocator itself reported.
TEST_F(AlignedBlocks, ARandomTableWithoutItsBlockShowsNotEnoughMemory) {
    table();  // the real table, filled once; kept aside while the failures run
    float* const filled = RandomTable;
    struct Case {
        const char* what;
        BlockAllocator allocate;
        bool slotsFull;
        std::string printed;
    };
    const Case cases[] = {
        {"the system refuses the memory", refuseEveryBlock, false, "Fatal error: not enough memory\n"},
        {"every block slot is taken", AllocAligned, true,
         "Fatal error: alignedalloc error\nFatal error: not enough memory\n"},
    };
    for (const Case& c : cases) {
        if (c.slotsFull) {
            while (take(8, 8)) {
            }
        }
        testing::internal::CaptureStderr();
        const bool ok = FillRandomTable(c.allocate);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(RandomTable, nullptr) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
    }
    RandomTable = filled;
}

}  // namespace
