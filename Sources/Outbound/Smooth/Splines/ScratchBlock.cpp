/*
 * Implements ScratchBlock::reserve. A block only grows, and a zero-byte request still gets one
 * byte. The old block is freed before the new one is allocated, so its contents never survive a
 * growth.
 */
#include "Outbound/Smooth/Splines/ScratchBlock.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Smooth::Splines
{
namespace
{
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = std::size_t{1} << 20;
}

ScratchBlock::~ScratchBlock() { std::free(mData); }

void ScratchBlock::reserve(std::size_t bytes)
{
    if (bytes <= mCapacity && mData)
        return;
    std::free(mData);
    mData = nullptr;
    mCapacity = 0;
    void* block = nullptr;
    std::size_t capacity = bytes == 0 ? 1 : bytes;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (capacity >= kLarge) {
        // Large blocks are rounded up to whole 2 MiB pages and aligned to them, so 3 MiB becomes 4
        // MiB. If posix_memalign fails, malloc is used instead.
        capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        if (posix_memalign(&block, kHugePage, capacity) != 0)
            block = nullptr;
        else
            madvise(block, capacity, MADV_HUGEPAGE); // advice only: a refusal changes nothing
    }
#endif
    if (!block)
        block = std::malloc(capacity);
    if (!block)
        throw std::bad_alloc();
    mData = block;
    mCapacity = capacity;
}
}
