#pragma once

#include "Stowage/TarrowDayOfWeek.h"

#include <QByteArray>
#include <QDate>
#include <QMetaType>
#include <QtGlobal>

// The user's body and display settings as the watch, the main program and the online account
// exchange them. Copied by value; registered as the meta-type "UserProfile".
struct UserProfile
{
    UserProfile();
    UserProfile(const UserProfile&) = default;
    UserProfile& operator=(const UserProfile&) = default;
    ~UserProfile() = default;

    // isDefault and completeFirstUse take no part.
    bool operator==(const UserProfile& other) const;
    bool operator!=(const UserProfile& other) const;

    static constexpr int HEART_RATE_ZONE_VALUES = 10;

    bool isDefault;        // only constructed, never filled from a watch
    QDate dateOfBirth;
    qint32 height;         // millimetres
    qint32 weight;         // grams
    bool isMale;
    qint32 language;       // the watch's language code
    qint32 units;          // 0 metric, 1 imperial, 2 metric distances with imperial weights, 3 the reverse
    bool is24hr;
    bool completeFirstUse; // applying the profile also completes the watch's first use
    bool hasHeartRateZones;
    qint32 heartRateZones[HEART_RATE_ZONE_VALUES]; // start and end of zones 1..5, zone by zone
    TarrowDayOfWeek weekStartDay;
    QByteArray settingsSync; // serialised settings message for a REST watch; empty for none
    bool forceSync;          // replace the watch's settings instead of patching them
};

Q_DECLARE_METATYPE(UserProfile)
