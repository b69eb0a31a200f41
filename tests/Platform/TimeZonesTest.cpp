/*
 * Checks getTimeZoneName for exact offsets in seconds: whole- and part-hour offsets that are in
 * use map to a zone name, and any other offset gives an empty string.
 */
#include "Zonekeeper/TimeZones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TimeZones, NamesAZoneForEveryOffsetInUseAndNothingElse)
{
    struct Case
    {
        int offsetSeconds;
        std::string name;
    };
    const std::vector<Case> cases = {
        {0, "Europe/London"},           {3600, "Europe/Berlin"},         {7200, "Europe/Athens"},
        {-18000, "America/New_York"},   {19800, "Asia/Kolkata"},         {20700, "Asia/Kathmandu"},
        {-12600, "America/St_Johns"},   {-43200, "Etc/GMT+12"},          {50400, "Pacific/Kiritimati"},
        {45900, "Pacific/Chatham"},
        // No zone: callers write "GMT".
        {1, ""}, {3599, ""}, {-50400, ""}, {54000, ""}, {900, ""},
    };
    // For example, 20700 s is 5 h 45 min, which names a zone, while 900 s is 15 min and gives an
    // empty name; the offset is printed on failure.
    for (const Case& c : cases)
        EXPECT_EQ(TimeZones::getTimeZoneName(c.offsetSeconds), c.name) << c.offsetSeconds;
}
