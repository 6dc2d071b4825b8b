// Handing pages back: only whole pages inside the range lose their contents (zero-filled
// here, on Linux).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

TEST(DiscardPages, WholePagesInsideTheRangeReadAsZeroAndTheEdgesKeepTheirBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t blockBytes = 16 * page;
    uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(page, blockBytes));
    ASSERT_NE(block, nullptr);
    struct Case {
        const char* name;
        size_t from, bytes;        // the range handed back, relative to the block
        size_t zeroFrom, zeroTo;   // the bytes that must read as zero afterwards
    };
    const Case cases[] = {
        {"page-aligned range", 2 * page, 3 * page, 2 * page, 5 * page},
        {"unaligned ends: only the inner pages", 2 * page + 1, 4 * page - 2, 3 * page, 5 * page},
        {"less than a page", 4 * page + 10, page - 20, 0, 0},
        {"one byte short of a page on each side", page + 1, 2 * page - 2, 0, 0},
        {"empty range", 3 * page, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(block, 0xA5, blockBytes);
        platform::discardPages(block + c.from, c.bytes);
        for (size_t b = 0; b < blockBytes; ++b) {
            const bool zero = b >= c.zeroFrom && b < c.zeroTo;
            ASSERT_EQ(block[b], zero ? 0 : 0xA5) << "byte " << b;
        }
    }
    // The pages stay usable.
    std::memset(block, 0x3C, blockBytes);
    EXPECT_EQ(block[3 * page], 0x3C);
    std::free(block);
}

}  // namespace
