#pragma once

#include "Stowage/Settings.h"

class SettingsQuenwick : public Settings
{
public:
    explicit SettingsQuenwick(const FitnessDeviceInfo& info);

    // Always the family's own settings file.
    ISettingsStorage* createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents) override;
};
