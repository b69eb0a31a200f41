/*
 * Converts numbers to and from text with string streams fixed to the C locale, splits text on a
 * set of delimiter characters, and gives the haversine distance between two coordinates. Every
 * toText overload hands its value to the one formatNumber template, so width, base and precision
 * behave alike for all of them. fromText reads an int the same way in reverse.
 */
#include "Outbound/Workout/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Util
{
namespace
{
template <typename T>
std::string formatNumber(T value, int base, int width, int precision)
{
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever the
    // program's global locale is.
    out.imbue(std::locale::classic());
    if (precision >= 0)
        out << std::fixed << std::setprecision(precision);
    if (base == 16)
        out << "0x";
    // std::internal puts the '0' fill between a minus sign and the digits, and the "0x" written
    // above lies outside the field: toText(-5, 10, 4) gives "-005" and toText(255, 16, 4) gives
    // "0x00ff".
    out << std::setfill('0') << std::internal << std::setbase(base) << std::setw(width) << value;
    return out.str();
}

constexpr double earthRadiusMetres = 6371.0 * 1000.0;
constexpr double pi = 3.14159265358979323846;

double radians(double degrees) { return degrees * pi / 180.0; }
}

std::string toText(int value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(unsigned short value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(unsigned int value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(unsigned long value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(long value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(long long value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(float value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

std::string toText(double value, int base, int width, int precision)
{
    return formatNumber(value, base, width, precision);
}

int fromText(const std::string& text, int base)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    int value = 0;
    in >> std::setbase(base) >> value;
    // Fails on empty text, on text that does not start with a number once whitespace is skipped,
    // and on a value beyond the range of int.
    if (in.fail())
        throw std::domain_error("Failed to convert string to number: " + text);
    return value;
}

std::size_t splitText(std::vector<std::string>& parts, const std::string& text, const std::string& delimiters)
{
    parts.clear();
    // Runs of delimiters count as one, and leading or trailing ones yield nothing: ",a,,b," split
    // on "," gives {"a", "b"}, and text made only of delimiters gives no parts.
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return parts.size();
}

std::uint32_t greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double sinLatitude = std::sin(radians(latitude2 - latitude1) / 2.0);
    const double sinLongitude = std::sin(radians(longitude2 - longitude1) / 2.0);
    double a = sinLatitude * sinLatitude
               + std::cos(radians(latitude1)) * std::cos(radians(latitude2)) * sinLongitude * sinLongitude;
    // Rounding can push a just past 1 for antipodal points, and 1 - a under the square root.
    a = std::clamp(a, 0.0, 1.0);
    const double distance = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * earthRadiusMetres;
    // A NaN coordinate makes distance NaN, which fails this test and yields 0; the conversion
    // below truncates to whole metres.
    if (!(distance >= 0.0))
        return 0;
    return static_cast<std::uint32_t>(distance);
}
}
