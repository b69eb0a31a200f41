#pragma once

#include "Stowage/TarrowDayOfWeek.h"

#include <QByteArray>
#include <QDate>

#include <vector>

// Where one watch's settings live: the binary settings file or the REST settings message.
// Settings talks to its storage only through these operations; keep their order.
class ISettingsStorage
{
public:
    virtual ~ISettingsStorage() = default;

    // An invalid date when none is stored.
    virtual QDate getDateOfBirth() const = 0;
    virtual int getHeight() const = 0;     // millimetres
    virtual int getWeight() const = 0;     // grams
    virtual int getGender() const = 0;     // 0 male, non-zero female
    virtual int getLanguage() const = 0;
    virtual int getUnits() const = 0;      // 0 to 3 as in UserProfile
    virtual int get24HourClock() const = 0;
    // Start and end of each zone in turn.
    virtual std::vector<int> getHeartRateZones() const = 0;
    virtual TarrowDayOfWeek getWeekStartDay() const = 0;
    virtual int getTimeOffsetFromUtc() const = 0; // seconds
    virtual int getFirstTimeUseCompleted() const = 0;
    virtual int getHeartRateSensor() const = 0;   // 0 off, 1 external, 2 built-in
    virtual bool hasFirstTimeUseCompleted() const = 0;

    virtual void setDateOfBirth(const QDate& date) = 0; // always a valid date
    virtual void setHeight(int millimetres) = 0;        // never 0
    virtual void setWeight(int grams) = 0;              // never 0
    virtual void setGender(bool female) = 0;
    virtual void setLanguage(int language) = 0;
    virtual void setUnits(int units) = 0;
    virtual void set24HourClock(bool on) = 0;
    virtual void setHeartRateZones(const std::vector<int>& zones) = 0; // always ten values
    virtual void setWeekStartDay(const TarrowDayOfWeek& day) = 0;
    virtual void setTimeOffsetFromUtc(int seconds) = 0;
    virtual void setFirstTimeUseCompleted(unsigned int value) = 0;
    virtual void setHeartRateSensor(unsigned int choice) = 0;

    // True when recording the USB connection changed the contents.
    virtual bool markConnectedViaUsb() = 0;
    // Replaces (force) or patches the settings with a serialised settings message; true when applied.
    virtual bool syncSettings(const QByteArray& settings, bool force) = 0;
    // Appends the contents in the form the watch takes them.
    virtual void getContents(QByteArray& out) const = 0;
};
