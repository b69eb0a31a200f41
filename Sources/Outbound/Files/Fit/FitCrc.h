#pragma once

#include <cstddef>
#include <cstdint>

namespace fit
{
// The 16-bit check of FIT files (reflected polynomial 0xA001, start value 0), over the header's
// first twelve bytes and over the whole file.
class Crc
{
public:
    Crc() = delete;

    static std::uint16_t update(std::uint16_t crc, std::uint8_t byte);
    static std::uint16_t update(std::uint16_t crc, const void* bytes, std::size_t count);
};
}
