/*
 * Implements the settings object over one owned storage, which setContents and mergeContents
 * replace and the other operations read or write. The storage kind follows the device info: the
 * REST settings message for a watch with a REST interface, else the binary settings file.
 * getProfile and setProfile translate between a UserProfile and the storage's separate fields,
 * while setKeyValue and getKeyValue reach three single keys. The updated flag, read through
 * isUpdated, records a change made by these operations. A method that finds no storage returns
 * without touching anything.
 */
#include "Stowage/Settings.h"

#include "Stowage/ISettingsFactory.h"
#include "Stowage/SettingsFile.h"
#include "Stowage/SettingsProtoBuf.h"

#include "TarrowBase/Logger.h"

#include <QLocale>

namespace
{
QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
}

// A zero or negative count gives an empty key list, so keys is not read; for example, a count of
// -1 copies the range from keys to keys + 0.
Settings::Settings(const FitnessDeviceInfo& info, const unsigned int* keys, int count)
    : deviceInfo(info)
    , mergeKeys(keys, keys + (count > 0 ? count : 0))
{
}

Settings::~Settings() = default;

void Settings::LogProfile(const char* where, const UserProfile& profile)
{
    // The text date form, spelled out so the user's locale cannot change it.
    const QString birth = QLocale::c().toString(profile.dateOfBirth, QStringLiteral("ddd MMM d yyyy"));
    Logger::LogInformation(where, QStringLiteral("Hgt %1 Wgt %2 DOB %3 Male %4 Lng %5 Unt %6 24hr %7 hZone %8 weekStartDay %9")
                                      .arg(profile.height)
                                      .arg(profile.weight)
                                      .arg(birth)
                                      .arg(flag(profile.isMale))
                                      .arg(profile.language)
                                      .arg(profile.units)
                                      .arg(flag(profile.is24hr))
                                      .arg(flag(profile.hasHeartRateZones))
                                      .arg(profile.weekStartDay.ToString()));
    if (!profile.settingsSync.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("...settingsSync %1 bytes (%2)")
                                          .arg(profile.settingsSync.size())
                                          .arg(profile.forceSync ? QStringLiteral("FORCE") : QStringLiteral("PATCH")));
        Logger::LogTrace(where, QStringLiteral("...%1").arg(Logger::HexExcerpt(profile.settingsSync)));
    }
}

// The copy's class comes from the factory for this device info and its storage is rebuilt from the
// serialised bytes, so nothing is shared with this object; a null from the factory is returned as
// it is.
ISettings* Settings::clone() const
{
    ISettings* copy = ISettingsFactory::create(deviceInfo);
    if (copy)
        copy->setContents(getContents());
    return copy;
}

ISettingsStorage* Settings::createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents)
{
    if (info.hasRestInterface())
    {
        return new SettingsProtoBuf(info, contents);
    }
    return new SettingsFile(info, contents);
}

bool Settings::isUpdated() const { return updated; }

void Settings::setUpdated(bool value) { updated = value; }

UserProfile Settings::getProfile() const
{
    UserProfile profile;
    if (!storage)
        return profile;

    profile.height = storage->getHeight();
    profile.weight = storage->getWeight();
    // Gender 0 reads as male, and setProfile writes the inverse of isMale, so a profile survives a
    // write and read back.
    profile.isMale = storage->getGender() == 0;
    profile.language = storage->getLanguage();
    profile.units = storage->getUnits();
    profile.is24hr = storage->get24HourClock() != 0;
    profile.dateOfBirth = storage->getDateOfBirth();
    profile.isDefault = false;

    // Whole zones only: an odd last value has no partner and is dropped.
    const std::vector<int> zones = storage->getHeartRateZones();
    // For example, a storage holding 4 values fills the first two pairs, and the loop stops at k =
    // 2 because 4 < 6; later slots keep the values UserProfile gives them.
    for (std::size_t k = 0; k < UserProfile::HEART_RATE_ZONE_VALUES / 2; ++k)
    {
        if (zones.size() < 2 * k + 2)
            break;
        profile.heartRateZones[2 * k] = zones[2 * k];
        profile.heartRateZones[2 * k + 1] = zones[2 * k + 1];
    }
    // Zones count as present when any slot is nonzero, so an all-zero set reads as having none.
    profile.hasHeartRateZones = false;
    for (const qint32 value : profile.heartRateZones)
        profile.hasHeartRateZones = profile.hasHeartRateZones || value != 0;

    profile.weekStartDay = storage->getWeekStartDay();
    LogProfile("Settings::getProfile", profile);
    return profile;
}

QByteArray Settings::getContents() const
{
    QByteArray contents;
    if (storage)
        storage->getContents(contents);
    return contents;
}

void Settings::setContents(const QByteArray& contents)
{
    storage.reset();
    storage.reset(createSettingsFile(deviceInfo, contents));
    // The flag takes whatever markConnectedViaUsb returns; without a storage it is false.
    updated = storage ? storage->markConnectedViaUsb() : false;
    Logger::LogInformation("Settings::setContents", QStringLiteral("Updated %1").arg(flag(updated)));
}

void Settings::mergeContents(const FitnessDeviceInfo& info, const QByteArray& contents)
{
    const char* const where = "Settings::mergeContents";
    // With nothing to merge into, the new device info is adopted and the contents are set
    // outright.
    if (!storage)
    {
        Logger::LogInformation(where, QStringLiteral("No existing contents => set"));
        deviceInfo = info;
        setContents(contents);
        return;
    }

    // The fresh contents are parsed with the new device info. If either side is not a binary
    // settings file, fresh is freed on return and the current storage stays.
    std::unique_ptr<ISettingsStorage> fresh(createSettingsFile(info, contents));
    auto* target = dynamic_cast<SettingsFile*>(fresh.get());
    const auto* source = dynamic_cast<const SettingsFile*>(storage.get());
    if (!target || !source)
    {
        Logger::LogError(0, where, QStringLiteral("Only settings files merge => contents kept"));
        return;
    }
    // The fresh file merges with the current one under mergeKeys, and the merge's result becomes
    // the updated flag. The device info is left as it was on this path.
    updated = target->mergeSettings(*source, mergeKeys);
    storage = std::move(fresh);
}

void Settings::setProfile(const UserProfile& profile)
{
    const char* const where = "Settings::setProfile";
    if (!storage)
        return;

    LogProfile(where, profile);
    // Comparing against the profile read back from storage keeps updated unchanged when nothing
    // differs. This comparison also logs that read-back profile.
    if (getProfile() == profile)
    {
        Logger::LogInformation(where, QStringLiteral("Profiles match => no update"));
        return;
    }

    Logger::LogInformation(where, QStringLiteral("Profile changed => update settings"));
    // A zero height or weight and an invalid birth date count as unset and leave the stored value.
    // Zones are written only when any slot is nonzero.
    if (profile.height != 0)
        storage->setHeight(profile.height);
    if (profile.weight != 0)
        storage->setWeight(profile.weight);
    storage->setGender(!profile.isMale);
    storage->setLanguage(profile.language);
    storage->setUnits(profile.units);
    storage->set24HourClock(profile.is24hr);
    if (profile.dateOfBirth.isValid())
        storage->setDateOfBirth(profile.dateOfBirth);
    if (profile.hasHeartRateZones)
        storage->setHeartRateZones(std::vector<int>(std::begin(profile.heartRateZones), std::end(profile.heartRateZones)));
    storage->setWeekStartDay(profile.weekStartDay);
    updated = true;
}

void Settings::setKeyValue(KeyId key, unsigned int value)
{
    const char* const where = "Settings::setKeyValue";
    if (!storage)
    {
        Logger::LogError(0, where, QStringLiteral("No existing contents"));
        return;
    }

    // The current value is read first so that an equal value leaves updated alone. Any key outside
    // these three returns without a write or a log line.
    unsigned int current = 0;
    switch (key)
    {
    case KeyTimeOffsetFromUtc:
        current = static_cast<unsigned int>(storage->getTimeOffsetFromUtc());
        break;
    case KeyFirstTimeUseCompleted:
        current = static_cast<unsigned int>(storage->getFirstTimeUseCompleted());
        break;
    case KeyHeartRateSensor:
        current = static_cast<unsigned int>(storage->getHeartRateSensor());
        break;
    default:
        return;
    }

    if (current == value)
    {
        Logger::LogInformation(where, QStringLiteral("Value unchanged => no update"));
        return;
    }

    switch (key)
    {
    case KeyTimeOffsetFromUtc:
        storage->setTimeOffsetFromUtc(static_cast<int>(value));
        break;
    case KeyFirstTimeUseCompleted:
        storage->setFirstTimeUseCompleted(value);
        break;
    case KeyHeartRateSensor:
        storage->setHeartRateSensor(value);
        break;
    }
    updated = true;
    Logger::LogInformation(where, QStringLiteral("Set ISettings key %1 to value %2").arg(static_cast<int>(key)).arg(value));
}

bool Settings::getKeyValue(KeyId key, unsigned int& value) const
{
    const char* const where = "Settings::getKeyValue";
    if (!storage)
    {
        Logger::LogError(0, where, QStringLiteral("No existing contents"));
        return false;
    }
    // Only the first-time-use key can be read. On any false return, value is left as the caller
    // passed it.
    if (key != KeyFirstTimeUseCompleted)
        return false;

    if (storage->hasFirstTimeUseCompleted())
    {
        value = static_cast<unsigned int>(storage->getFirstTimeUseCompleted());
        Logger::LogInformation(where, QStringLiteral("Our ISettings key %1 is set to %2").arg(static_cast<int>(key)).arg(value));
        return true;
    }
    Logger::LogError(0, where, QStringLiteral("Could not find Key %1").arg(static_cast<int>(key)));
    return false;
}
