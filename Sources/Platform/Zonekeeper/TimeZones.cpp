/*
 * Maps a UTC offset in seconds to one zone name by a linear search of a fixed table; any offset
 * that is not in the table, including values between its rows, gives an empty string.
 */
#include "Zonekeeper/TimeZones.h"

#include <iterator>

namespace
{
// One table row: offset is local time minus UTC in seconds, and name is the zone identifier
// returned for it.
struct Zone
{
    int offset;
    const char* name;
};

// One representative zone per offset; names without '+' so that they travel in queries as they are.
constexpr Zone ZONES[] = {
    {-39600, "Pacific/Pago_Pago"}, {-36000, "Pacific/Honolulu"},     {-32400, "America/Anchorage"},
    {-28800, "America/Los_Angeles"}, {-25200, "America/Denver"},     {-21600, "America/Chicago"},
    {-18000, "America/New_York"},  {-14400, "America/Halifax"},      {-12600, "America/St_Johns"},
    {-10800, "America/Sao_Paulo"}, {-7200, "Atlantic/South_Georgia"}, {-3600, "Atlantic/Azores"},
    {0, "Europe/London"},          {3600, "Europe/Paris"},           {7200, "Europe/Helsinki"},
    {10800, "Europe/Moscow"},      {12600, "Asia/Tehran"},           {14400, "Asia/Dubai"},
    {16200, "Asia/Kabul"},         {18000, "Asia/Karachi"},          {19800, "Asia/Kolkata"},
    {20700, "Asia/Kathmandu"},     {21600, "Asia/Dhaka"},            {25200, "Asia/Bangkok"},
    {28800, "Asia/Taipei"},        {32400, "Asia/Tokyo"},            {34200, "Australia/Darwin"},
    {36000, "Australia/Sydney"},   {39600, "Pacific/Noumea"},        {43200, "Pacific/Auckland"},
    {46800, "Pacific/Tongatapu"},  {50400, "Pacific/Kiritimati"},
};
}

std::string TimeZones::getTimeZoneName(int utcOffsetSeconds)
{
    for (const Zone& zone : ZONES)
    {
        // Only an exact match counts: 19800 (5 h 30 min) finds Asia/Kolkata, but 19799 or 23400 (6
        // h 30 min, between the 21600 and 25200 rows) finds nothing.
        if (zone.offset == utcOffsetSeconds)
            return zone.name;
    }
    return std::string();
}
