#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace Util
{
// The one door to the C runtime's time functions, so that tests can fix the clock and the zone.
// Every operation may be called from several threads at once. The local-time operations follow
// the TZ environment variable; whoever changes TZ calls tzset() afterwards.
class TimeLayer
{
public:
    using Clock = std::function<std::int64_t()>;

    TimeLayer() = delete;

    // Current UTC seconds from the clock in place.
    static std::int64_t now();
    // An empty clock restores the system's. Each reading works on a copy of the clock, so a
    // clock that counts keeps its state behind a pointer.
    static void setClock(Clock clock);

    // Broken-down time; empty when the seconds do not fit the calendar.
    static std::optional<std::tm> utcTime(std::int64_t seconds);
    static std::optional<std::tm> localTime(std::int64_t seconds);
    // The same, with 1970-01-01 00:00:00 for a time that cannot be broken down.
    static std::tm utcTimeOrEpoch(std::int64_t seconds);
    static std::tm localTimeOrEpoch(std::int64_t seconds);

    // Seconds of a broken-down time (fields out of range are normalised); empty on failure.
    static std::optional<std::int64_t> fromUtcTime(std::tm time);
    static std::optional<std::int64_t> fromLocalTime(std::tm time);

    // strftime in the C locale into a buffer of 500 bytes; empty when the result does not fit.
    static std::string format(const std::string& format, const std::tm& time);

    // Local time minus UTC in seconds at the given instant, daylight saving included; 0 when
    // the instant cannot be broken down.
    static int localOffset(std::int64_t utcSeconds);
};
}
