/*
 * Tests the text helpers. toText formats numbers by base, width and precision; fromText reads the
 * leading integer of a string; splitText cuts text at delimiter characters; and
 * greatCircleDistance returns whole metres. Cases run from tables under SCOPED_TRACE so a failure
 * names its entry. One test swaps the global locale to show that number formatting and parsing
 * ignore it.
 */
#include "Outbound/Workout/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A user locale that writes "1.234.567,5": any stream left in it shows in the texts.
class GroupingComma : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class UserLocale
{
public:
    // Installs the grouping locale globally for the object's lifetime and puts the previous one
    // back on destruction; deleted copying keeps that restore to a single object.
    UserLocale() : mPrevious(std::locale::global(std::locale(std::locale::classic(), new GroupingComma))) {}
    ~UserLocale() { std::locale::global(mPrevious); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    std::locale mPrevious;
};
}

TEST(TextUtilTest, ToTextFollowsBaseWidthAndPrecision)
{
    struct Case
    {
        std::function<std::string()> text;
        std::string expected;
    };
    // These cases show that base 16 adds a 0x prefix the width does not count (255 at width 4
    // gives 0x00ff), while a sign does count (-7 at width 4 gives -007). The width never truncates
    // and pads a double including its point (0002.5). Precision is ignored for integers, and
    // doubles without a precision show six significant digits.
    const Case cases[] = {
        {[] { return Util::toText(255, 16, 4); }, "0x00ff"},
        {[] { return Util::toText(3.14159265, 10, 0, 2); }, "3.14"},
        {[] { return Util::toText(3.14159265); }, "3.14159"},
        {[] { return Util::toText(3.14159265f); }, "3.14159"},
        {[] { return Util::toText(1234567.0); }, "1.23457e+06"},
        {[] { return Util::toText(2.5, 10, 6, 1); }, "0002.5"},
        {[] { return Util::toText(0.5f, 10, 0, 0); }, "0"},
        {[] { return Util::toText(42); }, "42"},
        {[] { return Util::toText(5, 10, 0, 2); }, "5"},
        {[] { return Util::toText(7, 10, 3); }, "007"},
        {[] { return Util::toText(123456, 10, 3); }, "123456"},
        {[] { return Util::toText(-7, 10, 4); }, "-007"},
        {[] { return Util::toText(8, 8); }, "10"},
        {[] { return Util::toText(0u, 16); }, "0x0"},
        {[] { return Util::toText(static_cast<unsigned short>(65535), 16, 6); }, "0x00ffff"},
        {[] { return Util::toText(4294967295u); }, "4294967295"},
        {[] { return Util::toText(18446744073709551615ul); }, "18446744073709551615"},
        {[] { return Util::toText(-9223372036854775807L - 1); }, "-9223372036854775808"},
        {[] { return Util::toText(-1LL, 10, 5); }, "-0001"},
        {[] { return Util::toText(0xDEADBEEFu, 16, 0); }, "0xdeadbeef"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text(), c.expected);
    }
}

TEST(TextUtilTest, NumbersIgnoreTheUserLocale)
{
    UserLocale userLocale;
    EXPECT_EQ(Util::toText(1234567), "1234567");
    EXPECT_EQ(Util::toText(1234567.25, 10, 0, 2), "1234567.25");
    EXPECT_EQ(Util::toText(0.5f), "0.5");
    EXPECT_EQ(Util::toText(65535u, 16), "0xffff");
    // fromText stops at the '.', so the locale's thousands separator is never read as grouping and
    // the result is 1.
    EXPECT_EQ(Util::fromText("1.234"), 1);
}

TEST(TextUtilTest, FromTextReadsTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        int base;
        int expected;
    };
    // Leading spaces are skipped and reading stops at the first character that is not a digit.
    // "089" in base 10 is 89, not octal, and base 16 accepts a 0x prefix.
    const Case cases[] = {
        {"42", 10, 42},
        {"  42", 10, 42},
        {"42abc", 10, 42},
        {"12.9", 10, 12},
        {"-17", 10, -17},
        {"089", 10, 89},
        {"ff", 16, 255},
        {"0x1A", 16, 26},
        {"777", 8, 511},
        {"2147483647", 10, 2147483647},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Util::fromText(c.text, c.base), c.expected);
    }
}

TEST(TextUtilTest, FromTextWithoutANumberThrows)
{
    struct Case
    {
        const char* text;
        int base;
    };
    // Text with no leading digit, a digit outside the base (8 in base 8) or a value beyond int all
    // throw domain_error naming the whole input.
    const Case cases[] = {
        {"", 10}, {"   ", 10}, {"abc", 10}, {"-", 10}, {"zz", 16}, {"8", 8}, {"99999999999", 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        try
        {
            Util::fromText(c.text, c.base);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::domain_error& error)
        {
            EXPECT_EQ(std::string(error.what()), std::string("Failed to convert string to number: ") + c.text);
        }
    }
}

TEST(TextUtilTest, SplitTextKeepsOnlyNonEmptyRuns)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {",alpha,,beta,", ",", {"alpha", "beta"}},
        {"one", ",", {"one"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"a b\tc  d", " \t", {"a", "b", "c", "d"}},
        {"x;y,z", ",;", {"x", "y", "z"}},
        {"no delimiters given", "", {"no delimiters given"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Filled in advance so the check also shows splitText replaces the contents instead of
        // appending; its return value is the number of parts, and an empty delimiter set leaves
        // the text whole.
        std::vector<std::string> parts = {"left", "over"};
        EXPECT_EQ(Util::splitText(parts, c.text, c.delimiters), c.parts.size());
        EXPECT_EQ(parts, c.parts);
    }
}

TEST(TextUtilTest, GreatCircleDistanceInWholeMetres)
{
    struct Case
    {
        double latitude1, longitude1, latitude2, longitude2;
        std::uint32_t metres;
    };
    // The expected values fit a 6371000 m sphere with the result cut down, not rounded. One degree
    // at the equator is about 111194.93 m and gives 111194; half the circumference, about
    // 20015086.8 m, gives 20015086.
    const Case cases[] = {
        {0, 0, 0, 1, 111194},
        {0, 0, 1, 0, 111194},
        {60, 0, 60, 1, 55596}, // a degree of longitude shrinks with the latitude
        {0, 179.5, 0, -179.5, 111194},
        {0, 0, 0, 0, 0},
        {48.8566, 2.3522, 51.5074, -0.1278, 343556},
        {0, 0, 0, 180, 20015086},
        {12, 0, -12, 180, 20015086}, // antipodes where rounding lifts a past 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.latitude1 << "," << c.longitude1 << " " << c.latitude2 << ","
                                        << c.longitude2);
        EXPECT_EQ(Util::greatCircleDistance(c.latitude1, c.longitude1, c.latitude2, c.longitude2), c.metres);
    }
}
