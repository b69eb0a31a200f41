/*
 * Implements the time value: millisecond carrying, clock readings through TimeLayer, zone-free
 * parsing and strftime-based formatting. parse reads six numbers from a classic-locale stream and
 * hands the broken-down time to TimeLayer as UTC. Formatting breaks the stored seconds down as UTC
 * or as local time.
 */
#include "Outbound/Workout/DateTime.h"

#include "Outbound/Workout/TimeLayer.h"

#include <climits>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>

namespace Util
{
namespace
{
// One "%d" of scanf: optional white space, then a decimal int; out of range fails.
bool readNumber(std::istringstream& in, long long& value)
{
    // The number is read into an int and then widened, so any value returned here fits an int; an
    // out-of-range number sets the stream's fail state.
    int number = 0;
    in >> number;
    value = number;
    return static_cast<bool>(in);
}

bool readLiteral(std::istringstream& in, char expected)
{
    // get() skips no white space, so a separator must follow its number directly: "2013 -01-01"
    // fails at the space.
    return in.get() == expected;
}

bool fitsInt(long long value) { return value >= INT_MIN && value <= INT_MAX; }
}

DateTime::DateTime(std::int64_t seconds, int milliseconds) : mSeconds(seconds), mMilliseconds(milliseconds) {}

void DateTime::addSeconds(std::int64_t seconds) { mSeconds += seconds; }

void DateTime::addMilliseconds(int milliseconds)
{
    const long long sum = static_cast<long long>(mMilliseconds) + milliseconds;
    if (sum >= 1000)
    {
        // For 800 ms plus 450 ms, the sum of 1250 adds one second and leaves 250.
        mSeconds += sum / 1000;
        mMilliseconds = static_cast<int>(sum % 1000);
    }
    else
        mMilliseconds = static_cast<int>(sum);
}

void DateTime::setNow()
{
    mSeconds = TimeLayer::now();
    mMilliseconds = 0;
}

void DateTime::setLocalNow()
{
    // One reading of the clock, so that the bias is the one of the stored instant.
    const std::int64_t now = TimeLayer::now();
    // In a zone two hours east of UTC the bias is -7200, so the stored seconds run 7200 ahead of
    // the UTC instant.
    mSeconds = now - getUtcBias(now);
    mMilliseconds = 0;
}

int DateTime::getUtcBias(std::int64_t utcSeconds) { return -TimeLayer::localOffset(utcSeconds); }

int DateTime::getUtcBias() { return getUtcBias(TimeLayer::now()); }

DateTime DateTime::parse(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const bool read = readNumber(in, year) && readLiteral(in, '-') && readNumber(in, month)
                      && readLiteral(in, '-') && readNumber(in, day) && readNumber(in, hour)
                      && readLiteral(in, ':') && readNumber(in, minute) && readLiteral(in, ':')
                      && readNumber(in, second);
    // Subtracting 1900 from a year read as INT_MIN would leave int's range, hence the check on the
    // values that go into tm fields. Day and time fields are not range-checked here.
    if (!read || !fitsInt(year - 1900) || !fitsInt(month - 1))
        return DateTime();

    std::tm time{};
    time.tm_year = static_cast<int>(year - 1900);
    time.tm_mon = static_cast<int>(month - 1);
    time.tm_mday = static_cast<int>(day);
    time.tm_hour = static_cast<int>(hour);
    time.tm_min = static_cast<int>(minute);
    time.tm_sec = static_cast<int>(second);
    // The text carries no zone: the calendar time is UTC, so the local zone never enters.
    const std::optional<std::int64_t> seconds = TimeLayer::fromUtcTime(time);
    return seconds ? DateTime(*seconds, 0) : DateTime();
}

std::string DateTime::formatUtc(const std::string& format) const
{
    return TimeLayer::format(format, TimeLayer::utcTimeOrEpoch(mSeconds));
}

std::string DateTime::formatLocal(const std::string& format) const
{
    return TimeLayer::format(format, TimeLayer::localTimeOrEpoch(mSeconds));
}

std::string DateTime::toIsoString(bool withMilliseconds) const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << formatUtc("%Y-%m-%dT%H:%M:%S");
    if (withMilliseconds)
        out << '.' << std::setfill('0') << std::internal << std::setw(3) << mMilliseconds;
    out << 'Z';
    return out.str();
}
}
