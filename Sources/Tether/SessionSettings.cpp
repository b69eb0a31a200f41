/*
 * The retreive methods only raise a request flag and return the object so calls chain; the setters
 * store the values and raise the same flag.
 */
#include "Tether/SessionSettings.h"

SessionSettings& SessionSettings::retreiveBatteryInfo()
{
    mBattery = true;
    return *this;
}

SessionSettings& SessionSettings::retreiveTime()
{
    mHasTime = true;
    return *this;
}

void SessionSettings::setBatteryInfo(int percent, bool charging, bool error)
{
    mBatteryPercent = percent;
    mCharging = charging;
    mBatteryError = error;
    mBattery = true;
}

void SessionSettings::setTime(int utcSeconds)
{
    mTime = utcSeconds;
    mHasTime = true;
}
