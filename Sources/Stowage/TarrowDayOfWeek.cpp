/*
 * Builds each weekday value from its number and lower-case name, and converts between days,
 * numbers and names. All lookups go through a seven-entry table that is built once, on first use,
 * and indexed by day number. Sunday is the fallback for any number or name that can't be mapped.
 */
#include "Stowage/TarrowDayOfWeek.h"

#include "TarrowBase/Logger.h"

TarrowDayOfWeek::TarrowDayOfWeek(Weekday aDay, const QString& aName)
    : day(aDay)
    , name(aName)
{
}

TarrowDayOfWeek::~TarrowDayOfWeek() = default;

// Built on first use: other libraries' static objects may ask for a day while this one loads.
const TarrowDayOfWeek* TarrowDayOfWeek::m_int_days_map()
{
    // The table is built from the named factories in enum order, so index i holds the day numbered
    // i.
    static const TarrowDayOfWeek days[] = {
        Sunday(), Monday(), Tuesday(), Wednesday(), Thursday(), Friday(), Saturday(),
    };
    return days;
}

TarrowDayOfWeek TarrowDayOfWeek::Sunday() { return TarrowDayOfWeek(SUNDAY, QStringLiteral("sunday")); }
TarrowDayOfWeek TarrowDayOfWeek::Monday() { return TarrowDayOfWeek(MONDAY, QStringLiteral("monday")); }
TarrowDayOfWeek TarrowDayOfWeek::Tuesday() { return TarrowDayOfWeek(TUESDAY, QStringLiteral("tuesday")); }
TarrowDayOfWeek TarrowDayOfWeek::Wednesday() { return TarrowDayOfWeek(WEDNESDAY, QStringLiteral("wednesday")); }
TarrowDayOfWeek TarrowDayOfWeek::Thursday() { return TarrowDayOfWeek(THURSDAY, QStringLiteral("thursday")); }
TarrowDayOfWeek TarrowDayOfWeek::Friday() { return TarrowDayOfWeek(FRIDAY, QStringLiteral("friday")); }
TarrowDayOfWeek TarrowDayOfWeek::Saturday() { return TarrowDayOfWeek(SATURDAY, QStringLiteral("saturday")); }
TarrowDayOfWeek TarrowDayOfWeek::DefaultWeekStart() { return Sunday(); }

TarrowDayOfWeek TarrowDayOfWeek::FromUint(unsigned int value, bool* ok)
{
    Logger::LogInformation("TarrowDayOfWeek::FromUint", QStringLiteral(" int : %1").arg(value));
    if (ok)
        *ok = false;
    // For example, 3 gives Wednesday with *ok true, while 7 gives Sunday with *ok false; value is
    // unsigned, so no lower bound is needed.
    if (value <= SATURDAY)
    {
        if (ok)
            *ok = true;
        return FromEnum(static_cast<Weekday>(value));
    }
    return DefaultWeekStart();
}

TarrowDayOfWeek TarrowDayOfWeek::FromString(const QString& text, bool* ok)
{
    Logger::LogInformation("TarrowDayOfWeek::FromString", QStringLiteral(" string : ") + text);
    // ok is preset to true and cleared only when no name matches.
    if (ok)
        *ok = true;
    for (int i = SUNDAY; i <= SATURDAY; ++i)
        if (m_int_days_map()[i].ToString() == text)
            return m_int_days_map()[i];
    if (ok)
        *ok = false;
    return DefaultWeekStart();
}

unsigned int TarrowDayOfWeek::ConvertToUint(const TarrowDayOfWeek& aDay)
{
    return static_cast<unsigned int>(aDay.ToEnum());
}

QString TarrowDayOfWeek::ToString() const
{
    return name;
}

bool TarrowDayOfWeek::operator==(const TarrowDayOfWeek& other) const
{
    return day == other.day;
}

bool TarrowDayOfWeek::operator!=(const TarrowDayOfWeek& other) const
{
    return !(*this == other);
}

TarrowDayOfWeek TarrowDayOfWeek::FromEnum(Weekday aDay)
{
    // There is no range check here, so aDay must be 0..6, as FromUint guarantees.
    return m_int_days_map()[aDay];
}

TarrowDayOfWeek::Weekday TarrowDayOfWeek::ToEnum() const
{
    return day;
}
