/*
 * Quenwick settings are the base settings built over the Quenwick merge-key table, and they are
 * always stored in the family's own settings file, whatever the device info says.
 */
#include "Stowage/SettingsQuenwick.h"

#include "Stowage/SettingsFileQuenwick.h"
#include "Stowage/SettingsMergeKeys.h"

SettingsQuenwick::SettingsQuenwick(const FitnessDeviceInfo& info)
    : Settings(info, SettingsMergeKeys::quenwick().data(), static_cast<int>(SettingsMergeKeys::quenwick().size()))
{
}

ISettingsStorage* SettingsQuenwick::createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents)
{
    return new SettingsFileQuenwick(info, contents);
}
