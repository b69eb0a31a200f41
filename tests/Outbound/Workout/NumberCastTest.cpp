/*
 * Checks that Util::saturatingCast truncates toward zero, pins values beyond the target's range
 * (infinity included) to its minimum or maximum, and turns NaN into zero.
 */
#include "Outbound/Workout/NumberCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(NumberCastTest, ClampsToTheIntegersRangeAndMapsNanToZero)
{
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    EXPECT_EQ(Util::saturatingCast<int>(41.9), 41);
    EXPECT_EQ(Util::saturatingCast<int>(-41.9), -41);
    EXPECT_EQ(Util::saturatingCast<int>(2.01546e14), intMax);
    EXPECT_EQ(Util::saturatingCast<int>(-2.01546e14), intMin);
    EXPECT_EQ(Util::saturatingCast<int>(std::numeric_limits<double>::infinity()), intMax);
    EXPECT_EQ(Util::saturatingCast<int>(std::numeric_limits<double>::quiet_NaN()), 0);
    // Unsigned targets clamp as well: -5.0 gives 0, and 70000.0 exceeds the uint16_t limit 65535.
    EXPECT_EQ(Util::saturatingCast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(Util::saturatingCast<std::uint16_t>(70000.0), 65535u);
}
