#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of zlib and IEEE 802.3, with which the watch checks a file that is read.
class Crc32
{
public:
    static std::uint32_t compute(const void* data, std::size_t length);
};
