#pragma once

#include <QMetaType>

// A settings query and its answer: a request raises the flags it asks for, an answer the
// flags of the values it holds.
class SessionSettings
{
public:
    SessionSettings() = default;
    SessionSettings(const SessionSettings& other) = default;
    SessionSettings& operator=(const SessionSettings& other) = default;
    virtual ~SessionSettings() = default;

    SessionSettings& retreiveBatteryInfo();
    SessionSettings& retreiveTime();

    void setBatteryInfo(int percent, bool charging, bool error);
    void setTime(int utcSeconds);

    bool hasBatteryInfo() const { return mBattery; }
    int getBatteryPercent() const { return mBatteryPercent; }
    bool getBatteryCharging() const { return mCharging; }
    bool getBatteryError() const { return mBatteryError; }
    bool hasTime() const { return mHasTime; }
    int getTime() const { return mTime; }

private:
    bool mBattery = false;
    int mBatteryPercent = 0;
    bool mCharging = false;
    bool mBatteryError = false;
    bool mHasTime = false;
    int mTime = 0;
};

Q_DECLARE_METATYPE(SessionSettings)
