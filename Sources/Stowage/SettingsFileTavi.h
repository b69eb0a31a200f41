#pragma once

#include "Stowage/SettingsFile.h"

// This family stores the first day of the week, accepts only real time-zone offsets and flags
// every new offset for the watch.
class SettingsFileTavi : public SettingsFile
{
public:
    enum : std::uint16_t
    {
        KEY_WEEK_START_DAY = 332,
        KEY_UTC_OFFSET_CHANGED = 458
    };

    // Offsets a little beyond -12 h and +14 h are taken as those bounds; anything further is refused.
    static constexpr int ACCEPTED_MIN_OFFSET = -43260;
    static constexpr int ACCEPTED_MAX_OFFSET = 50460;
    static constexpr int MIN_OFFSET = -43200;
    static constexpr int MAX_OFFSET = 50400;

    SettingsFileTavi(const FitnessDeviceInfo& info, const QByteArray& contents);

    TarrowDayOfWeek getWeekStartDay() const override;
    void setWeekStartDay(const TarrowDayOfWeek& day) override;
    void setTimeOffsetFromUtc(int seconds) override;

    void StoreOffsetIfWithinTimeZoneRange(int seconds);
    void storeUtcTimeOffsetIfChanged(int seconds);
};
