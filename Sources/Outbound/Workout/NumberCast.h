#pragma once

#include <cmath>
#include <limits>

namespace Util
{
// A floating value as an integer type, clamped to its range (0 for NaN): values read from a
// damaged file can be anything, and an out-of-range conversion is undefined.
template <typename Integer>
Integer saturatingCast(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}
}
