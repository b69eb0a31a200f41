#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Util
{
// Bounded reads and writes over a caller's byte buffer (not owned, not copied), in the byte
// order chosen at construction. An overrun throws std::range_error and moves nothing.
class BinaryStream
{
public:
    BinaryStream(const unsigned char* buffer, unsigned int size, bool bigEndian = false);
    BinaryStream(unsigned char* buffer, unsigned int size, bool bigEndian = false);
    virtual ~BinaryStream() = default;

    unsigned int getPosition() const { return static_cast<unsigned int>(mCursor - mStart); }
    unsigned int getSize() const { return mSize; }
    void seek(unsigned int offset);

    // Inline: a parse reads every field of every record through these.
    BinaryStream& operator>>(std::uint8_t& value)
    {
        value = static_cast<std::uint8_t>(read(1));
        return *this;
    }
    BinaryStream& operator>>(std::uint16_t& value)
    {
        value = static_cast<std::uint16_t>(read(2));
        return *this;
    }
    BinaryStream& operator>>(std::uint32_t& value)
    {
        value = read(4);
        return *this;
    }
    BinaryStream& operator>>(float& value)
    {
        const std::uint32_t bits = read(4);
        std::memcpy(&value, &bits, sizeof value);
        return *this;
    }

    BinaryStream& operator<<(std::uint8_t value);
    BinaryStream& operator<<(std::uint16_t value);
    BinaryStream& operator<<(std::uint32_t value);
    // All of them or, on an overrun, none.
    void writeBytes(const unsigned char* bytes, unsigned int count);

    int getUserWord() const { return mUserWord; }
    void setUserWord(int word) { mUserWord = word; }

private:
    std::uint32_t read(unsigned int count)
    {
        // The cursor never passes the end, so this cannot wrap.
        if (count > mSize - getPosition())
            throwOverrun("READ", count);
        std::uint32_t value = 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            const std::uint32_t byte = mCursor[i];
            value |= mBigEndian ? byte << (8 * (count - 1 - i)) : byte << (8 * i);
        }
        mCursor += count;
        return value;
    }
    void write(std::uint32_t value, unsigned int count);
    void check(const char* operation, unsigned int count) const;
    [[noreturn]] void throwOverrun(const char* operation, unsigned int count) const;

    unsigned char* mStart;
    unsigned char* mCursor;
    unsigned int mSize;
    bool mBigEndian;
    int mUserWord = 0;
    bool mWritable;
};
}
