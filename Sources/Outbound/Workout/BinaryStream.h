#pragma once

#include <cstddef>
#include <cstdint>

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

    unsigned int getPosition() const;
    unsigned int getSize() const { return mSize; }
    void seek(unsigned int offset);

    BinaryStream& operator>>(std::uint8_t& value);
    BinaryStream& operator>>(std::uint16_t& value);
    BinaryStream& operator>>(std::uint32_t& value);
    BinaryStream& operator>>(float& value);

    BinaryStream& operator<<(std::uint8_t value);
    BinaryStream& operator<<(std::uint16_t value);
    BinaryStream& operator<<(std::uint32_t value);

    int getUserWord() const { return mUserWord; }
    void setUserWord(int word) { mUserWord = word; }

private:
    std::uint32_t read(unsigned int count);
    void write(std::uint32_t value, unsigned int count);
    void check(const char* operation, unsigned int count) const;

    unsigned char* mStart;
    unsigned char* mCursor;
    unsigned int mSize;
    bool mBigEndian;
    int mUserWord = 0;
    bool mWritable;
};
}
