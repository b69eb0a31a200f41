#pragma once

#include <string>

// Names of time zones by UTC offset, for the exporters that send a zone name with an activity.
// The table is fixed: one representative zone per offset in use today. Safe from any thread.
class TimeZones
{
public:
    TimeZones() = delete;

    // The zone for local time minus UTC in seconds; empty when no zone has that offset (callers
    // then write "GMT").
    static std::string getTimeZoneName(int utcOffsetSeconds);
};
