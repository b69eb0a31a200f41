/*
 * Exercises Util::BinaryStream, a cursor over a caller's byte buffer. It reads and writes 8-, 16-
 * and 32-bit unsigned integers and 32-bit floats through >> and <<, in a byte order chosen at
 * construction, and uses little-endian when none is given. The tests build streams over small
 * arrays and run table-driven cases against them. Each case checks the values or bytes produced
 * and the cursor reported by getPosition. They also fix the failure contract: an overrun throws
 * std::range_error with a fixed message and leaves the cursor and buffer as they were, a seek to
 * or past the size throws, and a stream over const bytes refuses writes with std::logic_error.
 */
#include "Outbound/Workout/BinaryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Util::BinaryStream;

namespace
{
// Copies the float's storage into an integer so the comparison covers every bit, which == on
// floats cannot do for a NaN.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Runs the action and returns the text of the std::range_error it throws ("" when none).
std::string rangeErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::range_error& error)
    {
        return error.what();
    }
    // Any other exception type escapes to the test and fails it, rather than passing as no error.
    return "";
}
}

TEST(BinaryStreamTest, AssemblesValuesInTheChosenByteOrder)
{
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
    struct Case
    {
        const char* name;
        bool bigEndian;
        std::function<std::uint32_t(BinaryStream&)> read;
        std::uint32_t expected;
        unsigned int position;
    };
    // Each read starts from offset 0 of a fresh stream, so the position afterwards equals the
    // width of the type read: 1, 2 or 4.
    const Case cases[] = {
        {"u8", false, [](BinaryStream& s) { std::uint8_t v = 0; s >> v; return std::uint32_t{v}; }, 0x01, 1},
        {"u16 little", false, [](BinaryStream& s) { std::uint16_t v = 0; s >> v; return std::uint32_t{v}; }, 0x0201, 2},
        {"u16 big", true, [](BinaryStream& s) { std::uint16_t v = 0; s >> v; return std::uint32_t{v}; }, 0x0102, 2},
        {"u32 little", false, [](BinaryStream& s) { std::uint32_t v = 0; s >> v; return v; }, 0x04030201, 4},
        {"u32 big", true, [](BinaryStream& s) { std::uint32_t v = 0; s >> v; return v; }, 0x01020304, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new stream per case keeps one case's cursor from shifting the next case.
        BinaryStream stream(bytes, sizeof bytes, c.bigEndian);
        EXPECT_EQ(c.read(stream), c.expected);
        EXPECT_EQ(stream.getPosition(), c.position);
    }
}

TEST(BinaryStreamTest, FloatsKeepTheirBitsInEitherOrder)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool bigEndian;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x80, 0x3F}, false, 0x3F800000}, // 1.0
        {{0x3F, 0x80, 0x00, 0x00}, true, 0x3F800000},
        {{0x00, 0x00, 0x20, 0xC0}, false, 0xC0200000}, // -2.5
        {{0x7F, 0xC0, 0x12, 0x34}, true, 0x7FC01234},  // a NaN with a payload
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        BinaryStream stream(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()), c.bigEndian);
        float value = 0.0f;
        stream >> value;
        EXPECT_EQ(bitsOf(value), c.bits);
    }
    // Built without the byte-order flag, so reading 1.0 from these bytes shows that the default
    // order is little-endian.
    const unsigned char one[] = {0x00, 0x00, 0x80, 0x3F};
    BinaryStream stream(one, sizeof one);
    float value = 0.0f;
    stream >> value;
    EXPECT_EQ(value, 1.0f);
}

TEST(BinaryStreamTest, ChainedReadsFollowFieldOrder)
{
    // Read field by field in little-endian: 0x21, then 34 12 as 0x1234, then 78 56 34 12 as
    // 0x12345678, then 00 00 20 C0 as -2.5. The trailing 0xAA is never read, so the cursor stops
    // at 11 of 12.
    const unsigned char record[] = {0x21, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x20, 0xC0, 0xAA};
    BinaryStream stream(record, sizeof record);
    std::uint8_t tag = 0;
    std::uint16_t half = 0;
    std::uint32_t word = 0;
    float real = 0.0f;
    stream >> tag >> half >> word >> real;
    EXPECT_EQ(tag, 0x21);
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(real, -2.5f);
    EXPECT_EQ(stream.getPosition(), 11u);
    // Reads do not touch the user word, which stays 0 here.
    EXPECT_EQ(stream.getUserWord(), 0);
}

TEST(BinaryStreamTest, OverrunsThrowAndLeaveTheCursor)
{
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case
    {
        const char* name;
        unsigned int size;
        unsigned int start;
        std::function<void(BinaryStream&)> action;
        std::string message;
    };
    // The message gives the requested width and the bytes left, size minus cursor: 10 - 7 = 3 for
    // the four-byte reads. Seeking to exactly the size is refused too, so the last offset accepted
    // is size - 1.
    const Case cases[] = {
        {"u32 with 3 left", 10, 7, [](BinaryStream& s) { std::uint32_t v; s >> v; },
         "READ (4 bytes) from binary stream. 3 bytes available"},
        {"float with 3 left", 10, 7, [](BinaryStream& s) { float v; s >> v; },
         "READ (4 bytes) from binary stream. 3 bytes available"},
        {"u16 with 1 left", 10, 9, [](BinaryStream& s) { std::uint16_t v; s >> v; },
         "READ (2 bytes) from binary stream. 1 bytes available"},
        {"u8 of an empty stream", 0, 0, [](BinaryStream& s) { std::uint8_t v; s >> v; },
         "READ (1 bytes) from binary stream. 0 bytes available"},
        {"seek to the size", 10, 4, [](BinaryStream& s) { s.seek(10); }, "OFFSET 10 too large. 10 bytes in stream."},
        {"seek past the size", 10, 4, [](BinaryStream& s) { s.seek(4000000000u); },
         "OFFSET 4000000000 too large. 10 bytes in stream."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BinaryStream stream(bytes, c.size);
        // Seeking to 0 is skipped. In the empty stream offset 0 equals the size and would throw,
        // so skipping the seek lets that case reach its read.
        if (c.start > 0)
            stream.seek(c.start);
        EXPECT_EQ(rangeErrorOf([&] { c.action(stream); }), c.message);
        // A refused read or seek leaves the cursor where the case put it.
        EXPECT_EQ(stream.getPosition(), c.start);
    }

    // After a refused read the next smaller read still gets the bytes at the cursor.
    BinaryStream stream(bytes, sizeof bytes);
    // From offset 7 a four-byte read needs offsets 7 to 10, but the last offset is 9. After the
    // throw, the two-byte read takes 0x07 and 0x08 as 0x0807.
    stream.seek(7);
    std::uint32_t word = 0;
    EXPECT_THROW(stream >> word, std::range_error);
    std::uint16_t half = 0;
    stream >> half;
    EXPECT_EQ(half, 0x0807);
}

TEST(BinaryStreamTest, SeekMovesTheCursorWithinTheStream)
{
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    BinaryStream stream(bytes, sizeof bytes);
    stream.seek(9);
    std::uint8_t last = 0;
    stream >> last;
    EXPECT_EQ(last, 9);
    // Seeking backwards is allowed; only offsets at or past the size are refused.
    stream.seek(0);
    EXPECT_EQ(stream.getPosition(), 0u);
}

TEST(BinaryStreamTest, WritesInTheChosenByteOrder)
{
    struct Case
    {
        const char* name;
        bool bigEndian;
        std::function<void(BinaryStream&)> write;
        std::vector<unsigned char> expected;
    };
    // In the chained case, 1 + 4 + 1 bytes fill all six slots, and the big-endian word 0xCAFEF00D
    // is laid out as CA FE F0 0D.
    const Case cases[] = {
        {"u8", false, [](BinaryStream& s) { s << std::uint8_t{0xAB}; }, {0xAB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"u16 little", false, [](BinaryStream& s) { s << std::uint16_t{0x0102}; }, {0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"u16 big", true, [](BinaryStream& s) { s << std::uint16_t{0x0102}; }, {0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"u32 little", false, [](BinaryStream& s) { s << std::uint32_t{0x01020304}; },
         {0x04, 0x03, 0x02, 0x01, 0xEE, 0xEE}},
        {"u32 big", true, [](BinaryStream& s) { s << std::uint32_t{0x01020304}; }, {0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE}},
        {"chained", true, [](BinaryStream& s) { s << std::uint8_t{0x7F} << std::uint32_t{0xCAFEF00D} << std::uint8_t{1}; },
         {0x7F, 0xCA, 0xFE, 0xF0, 0x0D, 0x01}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The buffer is prefilled with 0xEE, so any byte a write does not reach still shows 0xEE
        // in the expected vectors.
        std::vector<unsigned char> buffer(6, 0xEE);
        BinaryStream stream(buffer.data(), static_cast<unsigned int>(buffer.size()), c.bigEndian);
        c.write(stream);
        EXPECT_EQ(buffer, c.expected);
    }
}

// Source bytes for writeBytes. It sits at namespace scope so the capture-less lambdas in the case
// table can name it.
const unsigned char FOUR_BYTES[4] = {0x01, 0x02, 0x03, 0x04};

TEST(BinaryStreamTest, WriteOverrunsWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(BinaryStream&)> write;
        std::string message;
        std::vector<unsigned char> buffer;
        unsigned int position;
    };
    // Every case starts at offset 2 of five bytes, leaving 3. In the two-step cases, the first
    // two-byte write fills offsets 2 and 3 and moves the cursor to 4. The second write then finds
    // 1 byte left and fails, with the cursor held at 4 and only the first write's bytes stored.
    const Case cases[] = {
        {"u32 with 3 left", [](BinaryStream& s) { s << std::uint32_t{0x11223344}; },
         "WRITE (4 bytes) from binary stream. 3 bytes available", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2},
        {"u16 then u32", [](BinaryStream& s) { s << std::uint16_t{0x1122} << std::uint32_t{0x11223344}; },
         "WRITE (4 bytes) from binary stream. 1 bytes available", {0xEE, 0xEE, 0x22, 0x11, 0xEE}, 4},
        {"bytes, 4 with 3 left", [](BinaryStream& s) { s.writeBytes(FOUR_BYTES, 4); },
         "WRITE (4 bytes) from binary stream. 3 bytes available", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2},
        {"2 bytes then 2 more", [](BinaryStream& s) { s.writeBytes(FOUR_BYTES, 2); s.writeBytes(FOUR_BYTES, 2); },
         "WRITE (2 bytes) from binary stream. 1 bytes available", {0xEE, 0xEE, 0x01, 0x02, 0xEE}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> buffer(5, 0xEE);
        BinaryStream stream(buffer.data(), static_cast<unsigned int>(buffer.size()));
        stream.seek(2);
        EXPECT_EQ(rangeErrorOf([&] { c.write(stream); }), c.message);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(stream.getPosition(), c.position);
    }
}

TEST(BinaryStreamTest, WrittenValuesReadBack)
{
    // One buffer serves both byte orders; each pass writes all 1 + 2 + 4 = 7 bytes, so nothing
    // from the first pass survives into the second check.
    unsigned char buffer[7] = {};
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        BinaryStream writer(buffer, sizeof buffer, bigEndian);
        writer << std::uint8_t{0x9C} << std::uint16_t{0xBEEF} << std::uint32_t{0xDEADBEEF};
        EXPECT_EQ(writer.getPosition(), 7u);

        // The buffer is handed over as const bytes, the same kind of stream that
        // ReadOnlyBytesRefuseWrites builds.
        const unsigned char* constant = buffer;
        BinaryStream reader(constant, sizeof buffer, bigEndian);
        std::uint8_t small = 0;
        std::uint16_t half = 0;
        std::uint32_t word = 0;
        reader >> small >> half >> word;
        EXPECT_EQ(small, 0x9C);
        EXPECT_EQ(half, 0xBEEF);
        EXPECT_EQ(word, 0xDEADBEEFu);
    }
}

TEST(BinaryStreamTest, ReadOnlyBytesRefuseWrites)
{
    const unsigned char bytes[4] = {1, 2, 3, 4};
    BinaryStream stream(bytes, sizeof bytes);
    // The refusal comes before any byte changes or the cursor moves, as the two checks below
    // confirm.
    EXPECT_THROW(stream << std::uint16_t{0xFFFF}, std::logic_error);
    EXPECT_THROW(stream.writeBytes(FOUR_BYTES, 2), std::logic_error);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(stream.getPosition(), 0u);
}
