#include "Zonekeeper/TimeZones.h"

#include <algorithm>
#include <iterator>

namespace
{
struct Zone
{
    int offsetSeconds;
    const char* name;
};

constexpr int HOUR = 3600;
constexpr int MINUTE = 60;

// Ascending by offset. Offsets with daylight saving in effect land on the zone whose standard
// time matches, which is still a zone with that offset.
constexpr Zone ZONES[] = {
    {-12 * HOUR, "Etc/GMT+12"},
    {-11 * HOUR, "Pacific/Pago_Pago"},
    {-10 * HOUR, "Pacific/Honolulu"},
    {-9 * HOUR - 30 * MINUTE, "Pacific/Marquesas"},
    {-9 * HOUR, "America/Anchorage"},
    {-8 * HOUR, "America/Los_Angeles"},
    {-7 * HOUR, "America/Denver"},
    {-6 * HOUR, "America/Chicago"},
    {-5 * HOUR, "America/New_York"},
    {-4 * HOUR, "America/Halifax"},
    {-3 * HOUR - 30 * MINUTE, "America/St_Johns"},
    {-3 * HOUR, "America/Sao_Paulo"},
    {-2 * HOUR, "America/Noronha"},
    {-1 * HOUR, "Atlantic/Azores"},
    {0, "Europe/London"},
    {1 * HOUR, "Europe/Berlin"},
    {2 * HOUR, "Europe/Athens"},
    {3 * HOUR, "Europe/Moscow"},
    {3 * HOUR + 30 * MINUTE, "Asia/Tehran"},
    {4 * HOUR, "Asia/Dubai"},
    {4 * HOUR + 30 * MINUTE, "Asia/Kabul"},
    {5 * HOUR, "Asia/Karachi"},
    {5 * HOUR + 30 * MINUTE, "Asia/Kolkata"},
    {5 * HOUR + 45 * MINUTE, "Asia/Kathmandu"},
    {6 * HOUR, "Asia/Dhaka"},
    {6 * HOUR + 30 * MINUTE, "Asia/Yangon"},
    {7 * HOUR, "Asia/Bangkok"},
    {8 * HOUR, "Asia/Shanghai"},
    {8 * HOUR + 45 * MINUTE, "Australia/Eucla"},
    {9 * HOUR, "Asia/Tokyo"},
    {9 * HOUR + 30 * MINUTE, "Australia/Adelaide"},
    {10 * HOUR, "Australia/Sydney"},
    {10 * HOUR + 30 * MINUTE, "Australia/Lord_Howe"},
    {11 * HOUR, "Pacific/Noumea"},
    {12 * HOUR, "Pacific/Auckland"},
    {12 * HOUR + 45 * MINUTE, "Pacific/Chatham"},
    {13 * HOUR, "Pacific/Tongatapu"},
    {14 * HOUR, "Pacific/Kiritimati"},
};
}

std::string TimeZones::getTimeZoneName(int utcOffsetSeconds)
{
    const auto found = std::lower_bound(std::begin(ZONES), std::end(ZONES), utcOffsetSeconds,
                                        [](const Zone& zone, int offset) { return zone.offsetSeconds < offset; });
    if (found == std::end(ZONES) || found->offsetSeconds != utcOffsetSeconds)
        return std::string();
    return found->name;
}
