/*
 * Computes the FIT 16-bit check with a sixteen-entry table, feeding each byte's low nibble and
 * then its high nibble; every step shifts the running value right by four and mixes in the entries
 * for the shifted-out bits and the data nibble. The buffer form folds its bytes in order from the
 * given value, so a check can run on across calls.
 */
#include "Outbound/Files/Fit/FitCrc.h"

namespace fit
{
namespace
{
// One entry per value of a nibble, so that a byte takes two table steps.
constexpr std::uint16_t NIBBLE_TABLE[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                            0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
}

std::uint16_t Crc::update(std::uint16_t crc, std::uint8_t byte)
{
    std::uint16_t tmp = NIBBLE_TABLE[crc & 0xF];
    crc = static_cast<std::uint16_t>((crc >> 4) & 0x0FFF);
    crc = static_cast<std::uint16_t>(crc ^ tmp ^ NIBBLE_TABLE[byte & 0xF]);
    tmp = NIBBLE_TABLE[crc & 0xF];
    crc = static_cast<std::uint16_t>((crc >> 4) & 0x0FFF);
    return static_cast<std::uint16_t>(crc ^ tmp ^ NIBBLE_TABLE[(byte >> 4) & 0xF]);
}

std::uint16_t Crc::update(std::uint16_t crc, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // A count of 0 returns the given value unchanged.
    for (std::size_t i = 0; i < count; ++i)
        crc = update(crc, p[i]);
    return crc;
}
}
