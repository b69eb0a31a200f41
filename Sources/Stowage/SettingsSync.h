#pragma once

#include <QByteArray>

class FitnessDeviceInfo;
class ISettings;
class SessionHandler;
class WatchRestClient;
struct UserProfile;

// Keeps one watch's settings in step: read from its settings file or REST answer, changed by the
// profile and the time offset, and written back (REST patch or settings file) when changed. The
// hub hears every profile the watch's settings give.
class SettingsSync
{
public:
    SettingsSync(SessionHandler& owner, WatchRestClient& rest);
    ~SettingsSync();
    SettingsSync(const SettingsSync&) = delete;
    SettingsSync& operator=(const SettingsSync&) = delete;

    // Settings of the model the watch now says it is.
    void deviceChanged(const FitnessDeviceInfo& info);
    // The settings file as read from a watch without REST.
    void settingsFileRead(const QByteArray& bytes);
    // The settings of a REST answer.
    void restSettingsRead(const QByteArray& contents);
    void updateProfile(const UserProfile& profile);
    void setUtcOffset(int seconds);

private:
    void writeIfNeeded();

    SessionHandler& m_owner;
    WatchRestClient& m_rest;
    ISettings* m_settings = nullptr;
};
