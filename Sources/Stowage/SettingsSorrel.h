/*
 * Declares the Sorrel settings, which add only their own merge keys.
 */
#pragma once

#include "Stowage/Settings.h"

class SettingsSorrel : public Settings
{
public:
    explicit SettingsSorrel(const FitnessDeviceInfo& info);
};
