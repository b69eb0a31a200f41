#pragma once

#include "Stowage/SettingsFile.h"

// This family keeps distance and weight units in two keys, each 1 for imperial and 0 for metric.
class SettingsFileQuenwick : public SettingsFile
{
public:
    enum : std::uint16_t
    {
        KEY_DISTANCE_UNIT = 3,
        KEY_WEIGHT_UNIT = 274
    };

    SettingsFileQuenwick(const FitnessDeviceInfo& info, const QByteArray& contents);

    int getUnits() const override;
    void setUnits(int units) override;
};
