/*
 * Implements the stream's seeking, bounds checks and writes; the reads are inline in the header.
 * Every write passes check first, so an overrun throws before any byte moves. Only after that is
 * the read-only flag from the const constructor tested, so an oversize write over read-only bytes
 * reports the overrun.
 */
#include "Outbound/Workout/BinaryStream.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Util
{
BinaryStream::BinaryStream(const unsigned char* buffer, unsigned int size, bool bigEndian)
    : mStart(const_cast<unsigned char*>(buffer)), mCursor(mStart), mSize(size), mBigEndian(bigEndian), mWritable(false)
{
}

BinaryStream::BinaryStream(unsigned char* buffer, unsigned int size, bool bigEndian)
    : mStart(buffer), mCursor(buffer), mSize(size), mBigEndian(bigEndian), mWritable(true)
{
}

void BinaryStream::seek(unsigned int offset)
{
    // The offset must be below the size: seeking to the end itself, offset == size, throws.
    if (offset >= mSize)
        throw std::range_error("OFFSET " + std::to_string(offset) + " too large. " + std::to_string(mSize)
                               + " bytes in stream.");
    mCursor = mStart + offset;
}

void BinaryStream::check(const char* operation, unsigned int count) const
{
    // Widened so that position plus count cannot wrap: position 10 with count 0xFFFFFFFF would
    // roll over to 9 in 32 bits, but here it exceeds any size.
    if (static_cast<unsigned long long>(getPosition()) + count > mSize)
        throwOverrun(operation, count);
}

void BinaryStream::throwOverrun(const char* operation, unsigned int count) const
{
    throw std::range_error(std::string(operation) + " (" + std::to_string(count) + " bytes) from binary stream. "
                           + std::to_string(mSize - getPosition()) + " bytes available");
}

void BinaryStream::write(std::uint32_t value, unsigned int count)
{
    check("WRITE", count);
    if (!mWritable)
        throw std::logic_error("binary stream over read-only bytes");
    for (unsigned int i = 0; i < count; ++i)
    {
        // For 0x1234 with count 2, big-endian stores 0x12 then 0x34 and little-endian stores 0x34
        // then 0x12; bits above count bytes are dropped.
        const unsigned int shift = mBigEndian ? 8 * (count - 1 - i) : 8 * i;
        mCursor[i] = static_cast<unsigned char>(value >> shift);
    }
    mCursor += count;
}

void BinaryStream::writeBytes(const unsigned char* bytes, unsigned int count)
{
    check("WRITE", count);
    if (!mWritable)
        throw std::logic_error("binary stream over read-only bytes");
    // With count 0, bytes may be null, because memcpy is not called.
    if (count > 0)
        std::memcpy(mCursor, bytes, count);
    mCursor += count;
}

BinaryStream& BinaryStream::operator<<(std::uint8_t value)
{
    write(value, 1);
    return *this;
}

BinaryStream& BinaryStream::operator<<(std::uint16_t value)
{
    write(value, 2);
    return *this;
}

BinaryStream& BinaryStream::operator<<(std::uint32_t value)
{
    write(value, 4);
    return *this;
}
}
