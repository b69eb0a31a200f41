/*
 * Compares the checksum with the well-known CRC-32 check value for "123456789", with fixed results
 * for four zero bytes and a pangram, and with zero for empty input.
 */
#include "Tether/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32Test, MatchesTheStandardCheckValues)
{
    const char* check = "123456789";
    EXPECT_EQ(Crc32::compute(check, std::strlen(check)), 0xCBF43926u);
    EXPECT_EQ(Crc32::compute("", 0), 0u);
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(Crc32::compute(zeros, sizeof zeros), 0x2144DF1Cu);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32::compute(fox, std::strlen(fox)), 0x414FA339u);
}
