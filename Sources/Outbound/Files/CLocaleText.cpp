/*
 * Formats doubles, integers and UTC times as locale-independent text with std::to_chars and a
 * hand-written day-count-to-date conversion. Precisions or times outside these fast paths fall
 * back to a classic-locale stream, Util::toText or DateTime::toIsoString.
 */
#include "Outbound/Files/CLocaleText.h"

#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/TextUtil.h"

#include <charconv>
#include <locale>
#include <sstream>

namespace
{
// Empty when the text does not fit the buffer.
std::string convert(double value, std::chars_format format, int precision)
{
    char buffer[400];  // %f of the largest double has 309 digits before the point
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (result.ec != std::errc())
        return std::string();
    return std::string(buffer, result.ptr);
}

// A stream's text at the given precision, for the rare requests outside what fits the buffer.
std::string streamed(double value, int digits)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' whatever the global locale is.
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    return out.str();
}

char* twoDigits(char* out, unsigned value)
{
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}
}

std::string CLocaleText::general(double value) { return general(value, 6); }

std::string CLocaleText::general(double value, int digits)
{
    // Negative or above-100 precisions go to the stream, so to_chars only sees precisions whose %g
    // text fits the 400-byte buffer.
    if (digits < 0 || digits > 100)
        return streamed(value, digits);
    return convert(value, std::chars_format::general, digits);
}

std::string CLocaleText::fixed(double value, int decimals)
{
    // Fixed text of the largest double needs 309 integer digits, a point and the decimals, so 60
    // decimals give at most 370 characters within the 400-byte buffer; other counts use
    // Util::toText.
    if (decimals < 0 || decimals > 60)
        return Util::toText(value, 10, 0, decimals);
    return convert(value, std::chars_format::fixed, decimals);
}

std::string CLocaleText::integer(long long value)
{
    // 24 bytes hold the 20 characters of the most negative long long, so to_chars cannot run out
    // of room and result.ptr needs no error check.
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string CLocaleText::isoTime(const Util::DateTime& time, bool withMilliseconds)
{
    const std::int64_t seconds = time.getSeconds();
    const int milliseconds = time.getMilliseconds();
    // Years 1970 to 9999 with four digits; anything else goes the slow, general way.
    if (seconds < 0 || seconds > 253402300799LL || milliseconds < 0 || milliseconds > 999)
        return time.toIsoString(withMilliseconds);

    const std::int64_t days = seconds / 86400;
    const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
    // Civil date of a day count since 1970-01-01, in eras of 400 years starting on 1 March.
    const std::int64_t shifted = days + 719468;
    // For second 0: shifted 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // monthIndex 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t era = shifted / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(shifted - era * 146097);
    // Taking off one day per 4 years, adding one back per 100 and taking one off per 400 removes
    // the leap days, so dividing by 365 gives the whole year within the era.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as index 0 to February as 11, and every 5 months span 153
    // days.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close the computed year that began on 1 March, so they belong to the
    // next calendar year.
    const unsigned year = static_cast<unsigned>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));

    char buffer[24];
    char* out = buffer;
    // Writing the year as two two-digit halves needs the four-digit range checked above.
    out = twoDigits(out, year / 100);
    out = twoDigits(out, year % 100);
    *out++ = '-';
    out = twoDigits(out, month);
    *out++ = '-';
    out = twoDigits(out, day);
    *out++ = 'T';
    out = twoDigits(out, secondOfDay / 3600);
    *out++ = ':';
    out = twoDigits(out, secondOfDay / 60 % 60);
    *out++ = ':';
    out = twoDigits(out, secondOfDay % 60);
    if (withMilliseconds)
    {
        *out++ = '.';
        *out++ = static_cast<char>('0' + milliseconds / 100);
        out = twoDigits(out, static_cast<unsigned>(milliseconds % 100));
    }
    *out++ = 'Z';
    return std::string(buffer, out);
}
