#pragma once

#include "Stowage/Settings.h"

// On a watch with a REST interface, profile changes travel as a settings message instead of
// being written field by field.
class SettingsTavi : public Settings
{
public:
    explicit SettingsTavi(const FitnessDeviceInfo& info);

    ISettingsStorage* createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents) override;
    void setProfile(const UserProfile& profile) override;

    bool usesRestStorage() const { return restStorage; }

private:
    bool restStorage = false;
};
