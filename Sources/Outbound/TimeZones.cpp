/*
 * Maps a UTC offset in seconds to a zone name: whole hours become Etc/GMT names, the listed
 * off-hour offsets become a named zone, and anything else gives an empty string.
 */
#include "Outbound/TimeZones.h"

#include <iterator>

namespace
{
struct NamedOffset
{
    int seconds;
    const char* name;
};

// Zones off the whole hour, at their standard offset.
const NamedOffset fractionalZones[] = {
    {-34200, "Pacific/Marquesas"}, {-12600, "America/St_Johns"}, {12600, "Asia/Tehran"},
    {16200, "Asia/Kabul"},         {19800, "Asia/Kolkata"},      {20700, "Asia/Kathmandu"},
    {23400, "Asia/Yangon"},        {31500, "Australia/Eucla"},   {34200, "Australia/Darwin"},
    {37800, "Australia/Lord_Howe"}, {45900, "Pacific/Chatham"},
};
}

std::string TimeZones::getTimeZoneName(int utcOffsetSeconds)
{
    if (utcOffsetSeconds == 0)
        return "Etc/UTC";
    if (utcOffsetSeconds % 3600 == 0)
    {
        // For example, 7200 gives hours 2 and Etc/GMT-2, and -18000 gives -5 and Etc/GMT+5; 19800
        // is not whole hours and finds Asia/Kolkata in the table.
        const int hours = utcOffsetSeconds / 3600;
        if (hours < -12 || hours > 14)
            return std::string();
        // POSIX sign: Etc/GMT-2 is two hours east of Greenwich.
        return (hours > 0 ? "Etc/GMT-" : "Etc/GMT+") + std::to_string(hours > 0 ? hours : -hours);
    }
    for (const NamedOffset& zone : fractionalZones)
        if (zone.seconds == utcOffsetSeconds)
            return zone.name;
    return std::string();
}
