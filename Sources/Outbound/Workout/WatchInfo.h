#pragma once

#include "Outbound/Workout/DateTime.h"

#include <string>

namespace Workout
{
// The header of an activity file as the rest of the program reads it.
struct WatchInfo
{
    int version = 0;
    std::string firmwareVersion;  // e.g. "1.8.42"
    int productId = 0;
    Util::DateTime firstTimeStamp;
    std::string text;        // the header's 16-byte text, up to its first zero
    std::string gpsVersion;  // software version of the GPS receiver
    Util::DateTime watchTime;  // as last set by a TIME_CHANGE record
    int utcOffset = 0;         // local minus UTC, seconds; as last set by a TIME_CHANGE record
    int sgeeAge = 0;
    int cgeeAge = 0;
};
}
