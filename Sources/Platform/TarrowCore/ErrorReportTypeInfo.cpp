/*
 * Builds the by-type error record table from a short list of (type, record) entries. A
 * compile-time check rejects any entry whose type repeats or falls outside 1 to
 * ERROR_REPORT_TYPE_COUNT - 1. buildTable then copies each record to the index of its type and
 * leaves every other index holding a default record. errorReportTypeInfo reads that table and
 * falls back to a shared empty record for a type out of range, so callers always get a valid
 * reference.
 */
#include "TarrowCore/ErrorReportTypeInfo.h"

#include <QtGlobal>

#include <cstddef>

namespace
{
// QT_TRANSLATE_NOOP only marks the text for the translation tools and yields it unchanged, so the
// table holds source texts that ErrorReportTranslation translates at lookup in the same context.
#define TEXT(text) QT_TRANSLATE_NOOP("ErrorReportTranslation", text)

// Record fields in ENTRIES follow ErrorReportTypeInfo's order (fatal, sendAnonymous, helpSuffix,
// userText), so {21, {true, true, ...}} is a fatal type that is sent as anonymous data.
struct Entry
{
    int type;
    ErrorReportTypeInfo info;
};

// Fatal types leave the watch's work for a problem page: the configuration, the course index
// and the sports service refusing the watch's own sign-in. Types whose details may hold a reply
// body (with the owner's profile), a sign-in or the anonymous channel's own failures are never
// sent as anonymous data.
constexpr Entry ENTRIES[] = {
    // The sports service's account and user settings.
    {1, {false, false, "account", TEXT("A request to Stridely could not be completed.")}},
    {10, {false, false, "account", TEXT("Your Stridely settings could not be read.")}},
    {11, {false, false, "account", TEXT("Your Stridely settings could not be downloaded.")}},
    {98, {false, false, "account", TEXT("The connection to Stridely for your settings was not secure.")}},
    {112, {false, false, "account", TEXT("Stridely does not know your watch's sign-in.")}},
    {113, {false, false, "account", TEXT("Stridely did not answer in time.")}},
    {14, {false, false, "account", TEXT("The answer to joining Stridely could not be read.")}},
    {15, {false, false, "account", TEXT("Stridely could not be reached to join.")}},
    {16, {false, false, "account", TEXT("Joining Stridely did not succeed.")}},
    {17, {false, false, "account", TEXT("The connection for joining Stridely was not secure.")}},
    {94, {true, false, "account",
          TEXT("Stridely did not accept your watch's sign-in. Please connect your watch to Stridely again.")}},
    {96, {false, false, "account", TEXT("Stridely did not accept the sign-in while joining.")}},
    // The partner service's user settings.
    {12, {false, false, "partners", TEXT("Your MapMyFitness settings could not be read.")}},
    {13, {false, false, "partners", TEXT("Your MapMyFitness settings could not be downloaded.")}},
    {95, {false, false, "partners", TEXT("MapMyFitness did not accept your sign-in.")}},
    {99, {false, false, "partners", TEXT("The connection to MapMyFitness was not secure.")}},
    // Deregistration: the watch's settings files.
    {6, {false, true, "watch-settings", TEXT("The watch's settings files were not found on the server.")}},
    {7, {false, true, "watch-settings", TEXT("The watch's settings files could not be downloaded.")}},
    {8, {false, true, "watch-settings", TEXT("Downloading the watch's settings files took too long.")}},
    {9, {false, true, "watch-settings", TEXT("The watch's settings files could not be changed on the watch.")}},
    // Manifests and course summaries; 21 to 23 are 18 to 20 of a golf watch.
    {18, {false, true, "golf", TEXT("Your watch's data could not be exchanged with Stridely.")}},
    {19, {false, true, "golf", TEXT("A file for your watch could not be downloaded securely.")}},
    {20, {false, true, "golf", TEXT("The exchange of your watch's data with Stridely took too long.")}},
    {21, {true, true, "golf", TEXT("Your golf courses could not be updated.")}},
    {22, {false, true, "golf", TEXT("A golf course could not be downloaded securely.")}},
    {23, {false, true, "golf", TEXT("Updating your golf courses took too long.")}},
    {97, {true, false, "golf", TEXT("Stridely did not accept your watch's sign-in for golf courses.")}},
    // The program's own update check.
    {24, {false, true, "program-update", TEXT("The check for a newer Stridely Desk failed.")}},
    {25, {false, true, "program-update", TEXT("The check for a newer Stridely Desk was not secure.")}},
    {26, {false, true, "program-update", TEXT("The check for a newer Stridely Desk took too long.")}},
    // Quick-fix data.
    {27, {false, true, "watch-data", TEXT("Satellite data for a faster GPS fix could not be downloaded.")}},
    // Firmware check and update.
    {28, {false, true, "firmware", TEXT("The description of the watch's firmware could not be read.")}},
    {29, {false, true, "firmware", TEXT("The watch's firmware information could not be downloaded.")}},
    {30, {false, true, "firmware", TEXT("The connection for the watch's firmware information was not secure.")}},
    {31, {false, true, "firmware", TEXT("Downloading the watch's firmware information took too long.")}},
    {32, {false, true, "firmware", TEXT("A firmware file could not be downloaded.")}},
    {33, {false, true, "firmware", TEXT("Downloading a firmware file took too long.")}},
    {34, {false, true, "firmware", TEXT("The firmware could not be written to the watch.")}},
    // Usage and anonymous data.
    {39, {false, false, "network", TEXT("Usage data could not be sent.")}},
    {40, {false, false, "network", TEXT("Sending usage data took too long.")}},
    {100, {false, false, "network", TEXT("The connection for usage data was not secure.")}},
    {41, {false, false, "network", TEXT("Anonymous data could not be sent.")}},
    {42, {false, false, "network", TEXT("The connection for anonymous data was not secure.")}},
    // The watch's configuration and storage.
    {101, {true, true, "configuration", TEXT("Your watch could not be configured.")}},
    {111, {true, true, "configuration", TEXT("The configuration service is unavailable.")}},
    {105, {false, true, "watch-storage", TEXT("The watch's storage is damaged.")}},
};

#undef TEXT

// Each type once, inside the table.
constexpr bool entriesAreSound()
{
    // Counted from the array size, so the checks follow the list as entries are added.
    const std::size_t count = sizeof(ENTRIES) / sizeof(ENTRIES[0]);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Type 0 is refused as well, so index 0 always keeps the default record.
        if (ENTRIES[i].type <= 0 || ENTRIES[i].type >= ERROR_REPORT_TYPE_COUNT)
            return false;
        // Pairwise comparison; it is quadratic, but only the compiler runs it.
        for (std::size_t j = i + 1; j < count; ++j)
            if (ENTRIES[i].type == ENTRIES[j].type)
                return false;
    }
    return true;
}
// Adding a type twice, or one at or past ERROR_REPORT_TYPE_COUNT, stops the build instead of
// letting buildTable overwrite a slot or index past the array.
static_assert(entriesAreSound(), "an error type twice or outside the table");

// Starts from value-initialized records, each with ErrorReportTypeInfo's defaults (not fatal, not
// sent, null text), and overwrites only the listed indexes: entry 94 fills table[94] with a fatal
// record, while table[93] stays default.
constexpr std::array<ErrorReportTypeInfo, ERROR_REPORT_TYPE_COUNT> buildTable()
{
    std::array<ErrorReportTypeInfo, ERROR_REPORT_TYPE_COUNT> table{};
    for (const Entry& entry : ENTRIES)
        table[static_cast<std::size_t>(entry.type)] = entry.info;
    return table;
}

// Shared fallback with static lifetime, so errorReportTypeInfo can return a reference for any
// argument.
const ErrorReportTypeInfo EMPTY_RECORD{};
}

const std::array<ErrorReportTypeInfo, ERROR_REPORT_TYPE_COUNT> s_ErrorReportTypeInfos = buildTable();

const ErrorReportTypeInfo& errorReportTypeInfo(int aType)
{
    // Out-of-range types such as -1 or 200 get EMPTY_RECORD; in-range types without an entry, such
    // as 0 or 2, get an equal default record from the table.
    if (aType < 0 || aType >= ERROR_REPORT_TYPE_COUNT)
        return EMPTY_RECORD;
    return s_ErrorReportTypeInfos[static_cast<std::size_t>(aType)];
}
