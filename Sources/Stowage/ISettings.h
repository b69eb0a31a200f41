#pragma once

#include "Stowage/UserProfile.h"

#include <QByteArray>

class FitnessDeviceInfo;
class ISettingsStorage;

// One watch's settings as the rest of the system sees them: contents as the watch takes them,
// the user profile they hold, and a few keyed values. Keep the order of the operations.
class ISettings
{
public:
    enum KeyId
    {
        KeyTimeOffsetFromUtc = 0,     // seconds
        KeyFirstTimeUseCompleted = 1, // flag
        KeyHeartRateSensor = 2        // 0 off, 1 external sensor, 2 built-in sensor
    };

    ISettings() = default;
    ISettings(const ISettings&) {}
    ISettings& operator=(const ISettings&) { return *this; }
    virtual ~ISettings() = default;

    // Same watch, same contents; the caller owns it.
    virtual ISettings* clone() const = 0;
    // A storage of the kind that fits the watch; the caller owns it.
    virtual ISettingsStorage* createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents) = 0;
    // The contents changed and must be written to the watch.
    virtual bool isUpdated() const = 0;
    // A default profile while there are no contents.
    virtual UserProfile getProfile() const = 0;
    // Empty while there are none.
    virtual QByteArray getContents() const = 0;
    virtual void setUpdated(bool updated) = 0;
    virtual void setContents(const QByteArray& contents) = 0;
    // New contents of the same watch that keep the user's values from the current ones.
    virtual void mergeContents(const FitnessDeviceInfo& info, const QByteArray& contents) = 0;
    virtual void setProfile(const UserProfile& profile) = 0;
    virtual void setKeyValue(KeyId key, unsigned int value) = 0;
    // False when the value cannot be read.
    virtual bool getKeyValue(KeyId key, unsigned int& value) const = 0;
};
