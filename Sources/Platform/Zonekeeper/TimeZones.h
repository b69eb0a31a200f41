#pragma once

#include <string>

// Names of time zones by their offset from UTC.
class TimeZones
{
public:
    TimeZones() = delete;

    // A zone that keeps this offset (local minus UTC, seconds) as its standard time; empty when
    // no zone is known for it.
    static std::string getTimeZoneName(int utcOffsetSeconds);
};
