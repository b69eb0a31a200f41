#pragma once

#include <cstdint>
#include <string>

namespace Util
{
class DateTime;
}

// Numbers and times as the export files write them, in the C locale whatever the user's, made
// without a stream: the writers format several values per track point. The results equal those
// of Util::toText and DateTime::toIsoString for the same arguments.
class CLocaleText
{
public:
    // Util::toText(value): printf's %.6g.
    static std::string general(double value);
    // printf's %.<digits>g.
    static std::string general(double value, int digits);
    // Util::toText(value, 10, 0, decimals): printf's %.<decimals>f.
    static std::string fixed(double value, int decimals);
    static std::string integer(long long value);
    // DateTime::toIsoString(withMilliseconds): "YYYY-MM-DDThh:mm:ss[.mmm]Z".
    static std::string isoTime(const Util::DateTime& time, bool withMilliseconds);
};
