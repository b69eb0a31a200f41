#pragma once

#include <cstddef>

namespace Smooth::Splines
{
// Raw memory for a work array that is written before it is read, so it is never filled. A long
// trace's fit needs megabytes, and on virtual machines every first touch of a 4 KiB page costs
// tens of microseconds: blocks of a megabyte or more are asked for as transparent huge pages,
// which the kernel faults in 2 MiB at a time. Elsewhere, or when the kernel declines, they are
// ordinary pages.
class ScratchBlock
{
public:
    ScratchBlock() = default;
    ~ScratchBlock();
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    // Keeps the block when it holds `bytes` already; else replaces it (contents lost).
    void reserve(std::size_t bytes);
    void* data() const { return mData; }

private:
    void* mData = nullptr;
    std::size_t mCapacity = 0;
};

// A typed view of a ScratchBlock with a size.
template <typename T>
class Scratch
{
public:
    void resize(std::size_t size)
    {
        mBlock.reserve(size * sizeof(T));
        mSize = size;
    }
    T* data() { return static_cast<T*>(mBlock.data()); }
    std::size_t size() const { return mSize; }

private:
    ScratchBlock mBlock;
    std::size_t mSize = 0;
};
}
