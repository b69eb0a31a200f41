#pragma once

#include <string>

// Names of time zones by UTC offset, as the workout services take them.
class TimeZones
{
public:
    TimeZones() = delete;

    // A zone name for the offset (local minus UTC, seconds): "Etc/UTC" for 0, "Etc/GMT-N" / "Etc/GMT+N"
    // for whole hours from -12 to +14 (the sign is inverted in those names), a named zone for the
    // common half- and quarter-hour offsets; empty for any other offset.
    static std::string getTimeZoneName(int utcOffsetSeconds);
};
