#pragma once

#include <cstdint>
#include <string>

namespace Util
{
// A time as seconds since 1970-01-01 00:00:00 UTC and milliseconds. Seconds 0 is the empty value.
class DateTime
{
public:
    DateTime() = default;
    explicit DateTime(std::int64_t seconds, int milliseconds = 0);

    std::int64_t getSeconds() const { return mSeconds; }
    int getMilliseconds() const { return mMilliseconds; }
    bool isEmpty() const { return mSeconds == 0; }

    void addSeconds(std::int64_t seconds);
    // Whole seconds of 1000 ms or more move into the seconds; a negative sum stays as it is.
    void addMilliseconds(int milliseconds);

    // The current UTC second, milliseconds 0.
    void setNow();
    // The current local wall-clock time stored as if it were UTC, milliseconds 0.
    void setLocalNow();

    // Seconds west of UTC in effect at the instant, daylight saving included.
    static int getUtcBias(std::int64_t utcSeconds);
    static int getUtcBias();

    // "%d-%d-%d %d:%d:%d" read as a UTC calendar time, whatever the local zone; the empty value
    // when six numbers cannot be read or the time does not exist.
    static DateTime parse(const std::string& text);

    // strftime of the time broken down as UTC, resp. local; a time that cannot be broken down
    // is formatted as 1970-01-01 00:00:00.
    std::string formatUtc(const std::string& format) const;
    std::string formatLocal(const std::string& format) const;

    // 2013-01-01T00:00:00Z, or 2013-01-01T00:00:00.042Z with milliseconds.
    std::string toIsoString(bool withMilliseconds) const;

    bool operator==(const DateTime& other) const
    {
        return mSeconds == other.mSeconds && mMilliseconds == other.mMilliseconds;
    }
    bool operator!=(const DateTime& other) const { return !(*this == other); }

private:
    std::int64_t mSeconds = 0;
    int mMilliseconds = 0;
};
}
