/*
 * Keeps the write queue of a watch file. The size of the oldest outstanding write lives in the
 * size field, later sizes wait in a deque, and each is promoted in turn as writes complete.
 */
#include "Tether/FitnessFile.h"

FitnessFile::FitnessFile(const QString& name, unsigned int size) : mName(name), mSize(size) {}

void FitnessFile::appendWrite(unsigned int size)
{
    ++mWriteCount;
    if (mWriteCount == 1)
        mSize = size;
    else
        mQueuedWriteSizes.push_back(size);
}

void FitnessFile::decWriteCount()
{
    --mWriteCount;
    if (mWriteCount > 0 && !mQueuedWriteSizes.empty())
    {
        mSize = mQueuedWriteSizes.front();
        mQueuedWriteSizes.pop_front();
    }
}

void FitnessFile::clearWriteCount()
{
    mWriteCount = 0;
    mQueuedWriteSizes.clear();
}

unsigned int FitnessFile::getWriteSize(int i) const
{
    // Index 0 is the current size and higher indexes read the queue; any other index gives 0.
    if (i == 0)
        return mSize;
    if (i >= 1 && static_cast<size_t>(i) <= mQueuedWriteSizes.size())
        return mQueuedWriteSizes[static_cast<size_t>(i) - 1];
    return 0;
}
