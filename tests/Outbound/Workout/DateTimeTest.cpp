/*
 * Tests Util::DateTime, a time held as whole seconds from the Unix epoch plus a millisecond part,
 * and Util::TimeLayer, which supplies the calendar conversions, the formatting and a replaceable
 * clock. Each case runs under a zone given to ScopedZone as a POSIX rule string. Where "now"
 * matters, the case fixes the clock through TimeLayer::setClock. The checks cover parsing that
 * yields the same seconds in every zone, local formatting and UTC bias that follow the zone and
 * the instant, and conversions that tell the genuine result -1 apart from failure.
 */
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/TimeLayer.h"

#include "support/ScopedZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>

using Util::DateTime;
using Util::TimeLayer;

namespace
{
// POSIX zone rules need no zone files, so these run on any machine.
const char* const utcZone = "UTC0";
// Five hours behind UTC, with daylight saving from the second Sunday of March to the first Sunday
// of November.
const char* const newYorkZone = "EST5EDT,M3.2.0,M11.1.0";
// Five and a half hours ahead of UTC with no daylight saving, so a half-hour offset is covered.
const char* const kolkataZone = "IST-5:30";
// Twelve hours ahead, with daylight saving from the last Sunday of September to 03:00 on the first
// Sunday of April, so January falls in summer time.
const char* const aucklandZone = "NZST-12NZDT,M9.5.0,M4.1.0/3";

const std::int64_t start2013 = 1356998400;   // 2013-01-01 00:00:00 UTC
const std::int64_t january2013 = 1358251200; // 2013-01-15 12:00:00 UTC
const std::int64_t july2013 = 1373889600;    // 2013-07-15 12:00:00 UTC


class DateTimeTest : public ::testing::Test
{
protected:
    // Puts the system clock back after every test, so a clock fixed in one test cannot reach later
    // tests.
    void TearDown() override { TimeLayer::setClock(nullptr); }

    // Installs a clock that returns the given seconds at every reading.
    static void fixClock(std::int64_t seconds)
    {
        TimeLayer::setClock([seconds] { return seconds; });
    }
};
}

TEST_F(DateTimeTest, ParseGivesTheSameSecondsInEveryZone)
{
    struct Case
    {
        const char* text;
        std::int64_t seconds;
    };
    // The text is taken as UTC: each row expects the same seconds under all four zones. That
    // includes 02:30 on the day New York jumps from 02:00 to 03:00, a time that never occurs there
    // locally. Fields without leading zeros and trailing words are also accepted.
    const Case cases[] = {
        {"2013-01-01 00:00:00", start2013},
        {"2013-07-15 12:00:00", july2013},     // daylight saving in New York
        {"2013-03-10 02:30:00", 1362882600},   // a wall-clock time New York skips
        {"2000-02-29 23:59:59", 951868799},
        {"1969-12-31 23:59:59", -1},           // the value the C conversions also use for failure
        {"2038-01-19 03:14:08", 2147483648LL}, // past 32-bit seconds
        {"2013-1-1 0:0:0", start2013},
        {"2013-01-01 00:00:00 trailing", start2013},
    };
    for (const char* zone : {utcZone, newYorkZone, kolkataZone, aucklandZone})
    {
        ScopedZone scoped(zone);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(zone) + " / " + c.text);
            const DateTime parsed = DateTime::parse(c.text);
            EXPECT_EQ(parsed.getSeconds(), c.seconds);
            EXPECT_EQ(parsed.getMilliseconds(), 0);
        }
    }
}

TEST_F(DateTimeTest, ParseWithoutACalendarTimeIsEmpty)
{
    // Each text either lacks a full date and time in the "Y-M-D h:m:s" form, or has fields that
    // cannot become a calendar time; every one must equal a default DateTime.
    const char* const texts[] = {
        "2013-01-01",
        "",
        "yesterday",
        "2013-01-01T00:00:00",
        "2013/01/01 00:00:00",
        "2013-01-01 00-00-00",
        "99999999999-01-01 00:00:00", // not an int
        "-2147483648-01-01 00:00:00", // an int, but no year of the calendar
        "2147483647-2147483647-01 00:00:00", // fields that overflow the conversion
    };
    ScopedZone scoped(newYorkZone);
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const DateTime parsed = DateTime::parse(text);
        EXPECT_TRUE(parsed.isEmpty());
        EXPECT_EQ(parsed, DateTime());
    }
}

TEST_F(DateTimeTest, MillisecondsCarryIntoSeconds)
{
    struct Case
    {
        int milliseconds;
        int added;
        std::int64_t seconds;
        int remaining;
    };
    // The sum is split into whole seconds and a rest. For example, 999 + 2 = 1001 gives one more
    // second and 1 ms, while 500 - 600 = -100 borrows nothing from the seconds.
    const Case cases[] = {
        {999, 2, 101, 1},
        {500, -600, 100, -100}, // a negative sum stays as it is
        {0, 2500, 102, 500},
        {999, 1, 101, 0},
        {400, 599, 100, 999},
        {-100, 1100, 101, 0},
        {1, std::numeric_limits<int>::max(), 100 + 2147483, 648},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.milliseconds) + " + " + std::to_string(c.added));
        // Every row starts at 100 s. The last row needs 1 + 2147483647 = 2147483648 ms, one past
        // the int maximum, to come out as 2147483 s and 648 ms.
        DateTime time(100, c.milliseconds);
        time.addMilliseconds(c.added);
        EXPECT_EQ(time.getSeconds(), c.seconds);
        EXPECT_EQ(time.getMilliseconds(), c.remaining);
    }

    DateTime time(start2013, 250);
    // start2013 - start2013 - 60 leaves -60; moving whole seconds keeps the 250 ms part.
    time.addSeconds(-start2013 - 60);
    EXPECT_EQ(time.getSeconds(), -60);
    EXPECT_EQ(time.getMilliseconds(), 250);
}

TEST_F(DateTimeTest, IsoStringIsUtcWithOrWithoutMilliseconds)
{
    struct Case
    {
        std::int64_t seconds;
        int milliseconds;
        bool withMilliseconds;
        const char* text;
    };
    const Case cases[] = {
        {start2013, 42, true, "2013-01-01T00:00:00.042Z"},
        {start2013, 42, false, "2013-01-01T00:00:00Z"},
        {start2013, 0, true, "2013-01-01T00:00:00.000Z"},
        {start2013, 7, true, "2013-01-01T00:00:00.007Z"},
        {july2013 + 59, 999, true, "2013-07-15T12:00:59.999Z"},
        {-1, 500, true, "1969-12-31T23:59:59.500Z"},
    };
    // A zone far from UTC shows any slip into local time.
    ScopedZone scoped(kolkataZone);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Milliseconds are zero-padded to three digits, so 7 prints as .007. Time -1 s with 500 ms
        // prints as the last second of 1969 plus .500.
        EXPECT_EQ(DateTime(c.seconds, c.milliseconds).toIsoString(c.withMilliseconds), c.text);
    }
}

TEST_F(DateTimeTest, FormatLocalFollowsTheZoneAndTheClock)
{
    struct Case
    {
        const char* zone;
        std::int64_t now;
        const char* local;
        const char* utc;
    };
    const Case cases[] = {
        {utcZone, start2013, "Tue 2013-01-01 00:00:00 UTC", "2013-01-01 00:00:00"},
        {newYorkZone, start2013, "Mon 2012-12-31 19:00:00 EST", "2013-01-01 00:00:00"},
        {newYorkZone, july2013, "Mon 2013-07-15 08:00:00 EDT", "2013-07-15 12:00:00"},
        {kolkataZone, start2013, "Tue 2013-01-01 05:30:00 IST", "2013-01-01 00:00:00"},
        {aucklandZone, start2013, "Tue 2013-01-01 13:00:00 NZDT", "2013-01-01 00:00:00"},
        {aucklandZone, july2013, "Tue 2013-07-16 00:00:00 NZST", "2013-07-15 12:00:00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.local);
        ScopedZone scoped(c.zone);
        // setNow must take the fixed clock's seconds and drop the milliseconds, replacing the 5 s
        // and 5 ms set just before.
        fixClock(c.now);
        DateTime now(5, 5);
        now.setNow();
        EXPECT_EQ(now, DateTime(c.now, 0));
        // The same instant gives a different local day in New York and Auckland, and %Z shows the
        // abbreviation of the rule in effect.
        EXPECT_EQ(now.formatLocal("%a %Y-%m-%d %H:%M:%S %Z"), c.local);
        EXPECT_EQ(now.formatUtc("%Y-%m-%d %H:%M:%S"), c.utc);
    }
}

TEST_F(DateTimeTest, TimesBeyondTheCalendarFormatAsTheEpoch)
{
    ScopedZone scoped(newYorkZone);
    // These extremes lie outside what the calendar conversions accept; every formatter then shows
    // the epoch instead.
    for (std::int64_t seconds : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    {
        SCOPED_TRACE(seconds);
        const DateTime time(seconds);
        EXPECT_EQ(time.formatUtc("%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
        EXPECT_EQ(time.formatLocal("%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
        EXPECT_EQ(time.toIsoString(false), "1970-01-01T00:00:00Z");
    }
}

TEST_F(DateTimeTest, UtcBiasIsTheOneInEffectAtTheInstant)
{
    struct Case
    {
        const char* zone;
        int january;
        int july;
    };
    // The bias is UTC minus local time in seconds, so it is positive west of UTC. New York at
    // UTC-5 in January gives 5 * 3600; Auckland at UTC+13 in its summer gives -13 * 3600.
    const Case cases[] = {
        {utcZone, 0, 0},
        {newYorkZone, 5 * 3600, 4 * 3600},
        {aucklandZone, -13 * 3600, -12 * 3600}, // daylight saving in January
        {kolkataZone, -(5 * 3600 + 1800), -(5 * 3600 + 1800)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zone);
        ScopedZone scoped(c.zone);
        EXPECT_EQ(DateTime::getUtcBias(january2013), c.january);
        EXPECT_EQ(DateTime::getUtcBias(july2013), c.july);

        // Without an instant the bias is the one of the clock's now.
        fixClock(january2013);
        // Called without an instant, the bias follows the installed clock and must match the
        // January and July values for each zone.
        EXPECT_EQ(DateTime::getUtcBias(), c.january);
        fixClock(july2013);
        EXPECT_EQ(DateTime::getUtcBias(), c.july);
    }
}

TEST_F(DateTimeTest, SetLocalNowStoresTheWallClockOfTheSameInstant)
{
    struct Case
    {
        const char* zone;
        std::int64_t now;
        const char* wallClock;
    };
    const Case cases[] = {
        {newYorkZone, january2013, "2013-01-15 07:00:00"},
        {newYorkZone, july2013, "2013-07-15 08:00:00"},
        {kolkataZone, july2013, "2013-07-15 17:30:00"},
        {aucklandZone, january2013, "2013-01-16 01:00:00"},
        // The last second before New York's clocks go forward; the clock moves on at each
        // reading, so a second reading would take the bias of summer time.
        {newYorkZone, 1362898799, "2013-03-10 01:59:59"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.zone) + " / " + c.wallClock);
        ScopedZone scoped(c.zone);
        // std::atomic cannot be copied and std::function needs a copyable callable, so the counter
        // is shared through a pointer. fetch_add returns the current value and then adds one, so
        // each reading is one second later.
        auto ticks = std::make_shared<std::atomic<std::int64_t>>(c.now);
        TimeLayer::setClock([ticks] { return ticks->fetch_add(1); });
        DateTime local(5, 5);
        local.setLocalNow();
        // setLocalNow stores the local wall-clock fields as if they were UTC, so formatUtc prints
        // local time: 12:00 UTC in New York's January shows as 07:00.
        EXPECT_EQ(local.formatUtc("%Y-%m-%d %H:%M:%S"), c.wallClock);
        EXPECT_EQ(local.getMilliseconds(), 0);
    }
}

TEST(TimeLayerTest, ConversionsTellTheLastSecondOf1969FromFailure)
{
    ScopedZone scoped(newYorkZone);
    // std::tm counts years from 1900 and months from 0, so these fields mean 1969-12-31 23:59:59,
    // the instant -1.
    std::tm utc{};
    utc.tm_year = 69;
    utc.tm_mon = 11;
    utc.tm_mday = 31;
    utc.tm_hour = 23;
    utc.tm_min = 59;
    utc.tm_sec = 59;
    EXPECT_EQ(TimeLayer::fromUtcTime(utc), std::optional<std::int64_t>(-1));

    std::tm local = utc;
    // 18:59:59 in New York's winter is 23:59:59 UTC. tm_isdst -1 lets the conversion decide
    // whether daylight saving applies.
    local.tm_hour = 18;
    local.tm_isdst = -1;
    EXPECT_EQ(TimeLayer::fromLocalTime(local), std::optional<std::int64_t>(-1));

    std::tm summer{};
    summer.tm_year = 113;
    summer.tm_mon = 6;
    summer.tm_mday = 15;
    summer.tm_hour = 8;
    summer.tm_isdst = -1;
    // 08:00 daylight time in New York on 2013-07-15 is 12:00 UTC, the july2013 instant.
    EXPECT_EQ(TimeLayer::fromLocalTime(summer), std::optional<std::int64_t>(july2013));

    std::tm beyond{};
    // A year and month this large give no representable time, so the conversion returns no value.
    beyond.tm_year = std::numeric_limits<int>::max();
    beyond.tm_mon = std::numeric_limits<int>::max();
    beyond.tm_mday = 1;
    EXPECT_EQ(TimeLayer::fromUtcTime(beyond), std::nullopt);
}

TEST(TimeLayerTest, FormatFitsFiveHundredBytes)
{
    const std::tm time = *TimeLayer::utcTime(start2013);
    // 499 characters with no conversion specifiers, plus the terminator, fill exactly 500 bytes.
    EXPECT_EQ(TimeLayer::format(std::string(499, '-'), time), std::string(499, '-'));
    // The buffer cannot hold it with its terminator: nothing rather than a cut text.
    EXPECT_EQ(TimeLayer::format(std::string(500, '-'), time), "");
    EXPECT_EQ(TimeLayer::format("%a %b %d %Y", time), "Tue Jan 01 2013");
}

TEST(TimeLayerTest, AnEmptyClockRestoresTheSystemClock)
{
    TimeLayer::setClock([] { return std::int64_t{42}; });
    EXPECT_EQ(TimeLayer::now(), 42);
    TimeLayer::setClock(nullptr);
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = TimeLayer::now();
    const std::int64_t after = std::time(nullptr);
    // With the system clock restored, the reading must fall between two calls of std::time taken
    // around it.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}
