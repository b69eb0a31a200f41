#include "Outbound/Workout/TimeLayer.h"

#include <locale.h>
#include <time.h>

#include <limits>
#include <mutex>
#include <utility>

namespace Util
{
namespace
{
std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

TimeLayer::Clock& clockSlot()
{
    static TimeLayer::Clock clock;
    return clock;
}

bool fitsTimeT(std::int64_t seconds)
{
    return seconds >= static_cast<std::int64_t>(std::numeric_limits<std::time_t>::min())
           && seconds <= static_cast<std::int64_t>(std::numeric_limits<std::time_t>::max());
}

// strftime_l needs a locale object; made once and kept for the life of the process.
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// timegm and mktime return -1 both on failure and for the last second of 1969, but they only
// write the fields on success: an impossible weekday tells the two apart.
template <typename Convert>
std::optional<std::int64_t> convert(std::tm time, Convert conversion)
{
    time.tm_wday = -1;
    const std::time_t seconds = conversion(&time);
    if (seconds == static_cast<std::time_t>(-1) && time.tm_wday == -1)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}
}

std::int64_t TimeLayer::now()
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        clock = clockSlot();
    }
    // Called outside the lock so that a test clock may itself use the layer.
    if (clock)
        return clock();
    return static_cast<std::int64_t>(std::time(nullptr));
}

void TimeLayer::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(clockMutex());
    clockSlot() = std::move(clock);
}

std::optional<std::tm> TimeLayer::utcTime(std::int64_t seconds)
{
    if (!fitsTimeT(seconds))
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm result{};
    if (gmtime_r(&time, &result) == nullptr)
        return std::nullopt;
    return result;
}

std::optional<std::tm> TimeLayer::localTime(std::int64_t seconds)
{
    if (!fitsTimeT(seconds))
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    // localtime_r need not look at TZ again by itself.
    tzset();
    std::tm result{};
    if (localtime_r(&time, &result) == nullptr)
        return std::nullopt;
    return result;
}

std::optional<std::int64_t> TimeLayer::fromUtcTime(std::tm time)
{
    return convert(time, [](std::tm* fields) { return timegm(fields); });
}

std::optional<std::int64_t> TimeLayer::fromLocalTime(std::tm time)
{
    tzset();
    return convert(time, [](std::tm* fields) { return mktime(fields); });
}

std::string TimeLayer::format(const std::string& format, const std::tm& time)
{
    char buffer[500];
    const locale_t locale = classicLocale();
    const std::size_t length = locale != static_cast<locale_t>(0)
                                   ? strftime_l(buffer, sizeof buffer, format.c_str(), &time, locale)
                                   : strftime(buffer, sizeof buffer, format.c_str(), &time);
    return std::string(buffer, length);
}

int TimeLayer::localOffset(std::int64_t utcSeconds)
{
    const std::optional<std::tm> local = localTime(utcSeconds);
    if (!local)
        return 0;
    // The local fields read as UTC are ahead of the instant by the offset.
    const std::optional<std::int64_t> shifted = fromUtcTime(*local);
    if (!shifted)
        return 0;
    return static_cast<int>(*shifted - utcSeconds);
}

namespace
{
std::tm epochTime()
{
    std::tm time{};
    time.tm_year = 70;
    time.tm_mday = 1;
    time.tm_wday = 4;
    return time;
}
}

std::tm TimeLayer::utcTimeOrEpoch(std::int64_t seconds) { return utcTime(seconds).value_or(epochTime()); }

std::tm TimeLayer::localTimeOrEpoch(std::int64_t seconds) { return localTime(seconds).value_or(epochTime()); }
}
