/*
 * Overrides week-start and UTC-offset handling. The week start lives in its own key. A new offset
 * passes a range check, clamping, rounding and a change test before the base store keeps it and
 * the offset-changed key is set.
 */
#include "Stowage/SettingsFileTavi.h"

#include "TarrowBase/Logger.h"

#include <algorithm>

SettingsFileTavi::SettingsFileTavi(const FitnessDeviceInfo& info, const QByteArray& contents)
    : SettingsFile(info, contents)
{
}

TarrowDayOfWeek SettingsFileTavi::getWeekStartDay() const
{
    return TarrowDayOfWeek::FromUint(getValue(KEY_WEEK_START_DAY), nullptr);
}

void SettingsFileTavi::setWeekStartDay(const TarrowDayOfWeek& day)
{
    // setValue only replaces, so a file without this key keeps no week start.
    setValue(KEY_WEEK_START_DAY, TarrowDayOfWeek::ConvertToUint(day));
}

void SettingsFileTavi::setTimeOffsetFromUtc(int seconds)
{
    Logger::LogInformation("SettingsFileTavi::setTimeOffsetFromUtc", QStringLiteral("Original offset : ") + QString::number(seconds));
    StoreOffsetIfWithinTimeZoneRange(seconds);
}

void SettingsFileTavi::StoreOffsetIfWithinTimeZoneRange(int seconds)
{
    // -43250 is accepted and clamped to -43200; -43300 is refused, and the stored offset stays as
    // it was.
    if (seconds < ACCEPTED_MIN_OFFSET || seconds > ACCEPTED_MAX_OFFSET)
    {
        Logger::LogInformation("SettingsFileTavi::StoreOffsetIfWithinTimeZoneRange",
                               QStringLiteral("Offset (%1) out of bounds.").arg(seconds));
        return;
    }
    // Clamping happens before rounding, and both bounds are whole minutes, so the result stays
    // within -43200 to 50400; 50430 becomes 50400.
    storeUtcTimeOffsetIfChanged(roundToMinute(std::min(std::max(seconds, MIN_OFFSET), MAX_OFFSET)));
}

void SettingsFileTavi::storeUtcTimeOffsetIfChanged(int seconds)
{
    // Compares with the stored value as an int, so repeating the current offset neither sets the
    // flag nor rewrites the key.
    if (getTimeOffsetFromUtc() == seconds)
    {
        Logger::LogInformation("SettingsFileTavi::storeUtcTimeOffsetIfChanged",
                               QStringLiteral("Offset not changed : Offset (%1)").arg(seconds));
        return;
    }
    // The flag goes through setValue and is raised only if the file already holds key 458, while
    // the offset itself is added if missing.
    setValue(KEY_UTC_OFFSET_CHANGED, 1);
    storeUtcTimeOffsetOnWatch(seconds);
}
