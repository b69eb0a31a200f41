/*
 * Tavi settings pick their storage by interface: a protobuf settings message on a REST watch and a
 * settings file otherwise. On REST, a changed profile is handed over whole as a sync message.
 */
#include "Stowage/SettingsTavi.h"

#include "Stowage/SettingsFileTavi.h"
#include "Stowage/SettingsMergeKeys.h"
#include "Stowage/SettingsProtoBuf.h"

#include "TarrowBase/Logger.h"

SettingsTavi::SettingsTavi(const FitnessDeviceInfo& info)
    : Settings(info, SettingsMergeKeys::tavi().data(), static_cast<int>(SettingsMergeKeys::tavi().size()))
{
}

ISettingsStorage* SettingsTavi::createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents)
{
    // The flag is kept for setProfile, which needs the kind of storage created last.
    restStorage = info.hasRestInterface();
    if (restStorage)
    {
        return new SettingsProtoBuf(info, contents);
    }
    return new SettingsFileTavi(info, contents);
}

void SettingsTavi::setProfile(const UserProfile& profile)
{
    const char* const where = "SettingsTavi::setProfile";
    ISettingsStorage* storage = getStorage();
    if (!storage || !restStorage)
    {
        Settings::setProfile(profile);
        return;
    }

    LogProfile(where, profile);
    // isDefault and completeFirstUse take no part in this comparison, so a profile that differs
    // only in them sends nothing.
    if (getProfile() == profile)
    {
        Logger::LogInformation(where, QStringLiteral("Profiles match => no REST update"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Profile changed => update settings via REST"));
    storage->syncSettings(profile.settingsSync, profile.forceSync);
    // This marks the settings so that SettingsSync's writeIfNeeded patches them.
    setUpdated(true);
}
