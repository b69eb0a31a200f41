/*
 * Sorrel settings are the base settings over the Sorrel merge-key table alone.
 */
#include "Stowage/SettingsSorrel.h"

#include "Stowage/SettingsMergeKeys.h"

SettingsSorrel::SettingsSorrel(const FitnessDeviceInfo& info)
    : Settings(info, SettingsMergeKeys::sorrel().data(), static_cast<int>(SettingsMergeKeys::sorrel().size()))
{
}
