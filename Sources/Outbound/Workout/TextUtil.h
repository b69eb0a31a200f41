#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Util
{
// Number to text in the C locale: fixed notation with `precision` decimals unless it is -1 (then
// the stream's default, six significant digits for reals); base 16 gets "0x" in front; the value
// is padded with '0' to `width` characters, the "0x" not counted, after any minus sign.
std::string toText(int value, int base = 10, int width = 0, int precision = -1);
std::string toText(unsigned short value, int base = 10, int width = 0, int precision = -1);
std::string toText(unsigned int value, int base = 10, int width = 0, int precision = -1);
std::string toText(unsigned long value, int base = 10, int width = 0, int precision = -1);
std::string toText(long value, int base = 10, int width = 0, int precision = -1);
std::string toText(long long value, int base = 10, int width = 0, int precision = -1);
std::string toText(float value, int base = 10, int width = 0, int precision = -1);
std::string toText(double value, int base = 10, int width = 0, int precision = -1);

// The int at the start of the text in the given base; what follows it is ignored. Throws
// std::domain_error when no int can be read there.
int fromText(const std::string& text, int base = 10);

// Replaces `parts` with the runs of characters that are not in `delimiters`; returns their number.
std::size_t splitText(std::vector<std::string>& parts, const std::string& text, const std::string& delimiters);

// Haversine distance in whole metres on a sphere of radius 6371 km; coordinates in degrees.
std::uint32_t greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2);
}
