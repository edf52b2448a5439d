// The allocator's large blocks, once the program asks for them to be mapped
// apart: a block above the bound is a mapping of its own even after a larger
// one was freed (which would otherwise raise the bound past it), and it goes
// back to the system when freed.
#include "platform/FreedMemory.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>

#include <cstdlib>
#include <cstring>

TEST(FreedMemory, LargeBlocksAreMappedApartAfterALargerOneWasFreed)
{
    FreedMemory::mapLargeBlocksApart();
    const auto mapped = [] { return mallinfo2().hblkhd; };

    // A freed block of 4 MiB moves the allocator's own bound up to its size.
    void *large = std::malloc(4 << 20);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 4 << 20);
    std::free(large);

    const std::size_t before = mapped();
    const std::size_t size = 4 * FreedMemory::DefaultLargeBlockBytes;
    void *block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(mapped(), before + size);
    std::free(block);
    EXPECT_EQ(mapped(), before);

    // A small block still comes from the heap.
    void *small = std::malloc(FreedMemory::DefaultLargeBlockBytes / 4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(mapped(), before);
    std::free(small);
}
#endif
