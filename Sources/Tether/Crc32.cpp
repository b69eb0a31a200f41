/*
 * Computes the CRC-32 of a byte buffer with a 256-entry lookup table. The table is built once on
 * first use and indexed by the low byte of the running remainder for each input byte. The
 * remainder starts at all ones and is inverted at the end, so a zero length gives 0.
 */
#include "Tether/Crc32.h"

#include <array>

namespace
{
// Entry n is the remainder of the single byte value n, found by eight shift-and-conditional-xor
// steps.
std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n)
    {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
}

std::uint32_t Crc32::compute(const void* data, std::size_t length)
{
    static const std::array<std::uint32_t, 256> table = makeTable();
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
