/*
 * Holds one watch's settings object and carries it through reads, changes and write-back.
 * deviceChanged must come first: until then m_settings is null, and every other entry point logs
 * or returns without changing anything. File reads, profile updates and offset changes end in
 * writeIfNeeded, which sends the contents as a REST patch or as a settings file. Every entry point
 * except the offset change then reports the resulting profile to the Stowage hub for this session.
 */
#include "Stowage/SettingsSync.h"

#include "Stowage/ISettings.h"
#include "Stowage/ISettingsFactory.h"
#include "Stowage/SessionHandler.h"
#include "Stowage/Settings.h"
#include "Stowage/Stowage.h"
#include "Stowage/WatchRestClient.h"
#include "Stowage/WorkoutItem.h"
#include "Stowage/WriteFileToWatch.h"

#include "TarrowBase/Logger.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFileInfo.h"

SettingsSync::SettingsSync(SessionHandler& owner, WatchRestClient& rest) : m_owner(owner), m_rest(rest) {}

// m_settings is owned here, so the factory's object is freed together with the sync.
SettingsSync::~SettingsSync() { delete m_settings; }

void SettingsSync::deviceChanged(const FitnessDeviceInfo& info)
{
    // The old model's settings are freed before the factory builds the new ones, so a watch that
    // changes model never keeps the previous table.
    delete m_settings;
    m_settings = ISettingsFactory::create(info);
}

void SettingsSync::settingsFileRead(const QByteArray& bytes)
{
    // A REST watch takes its settings through restSettingsRead, so any settings file it yields is
    // ignored here.
    if (m_settings == nullptr || m_owner.GetDeviceInfo().hasRestInterface())
        return;
    Logger::LogInformation("SessionHandler::FileReadyToProcess",
                           QStringLiteral("Set contents %1 bytes").arg(bytes.size()));
    m_settings->setContents(bytes);
    // Anything the settings mark as updated is written back before the profile is reported to the
    // hub.
    writeIfNeeded();
    m_owner.getStowage().UpdateUserProfile(m_owner.getSessionID(), m_settings->getProfile());
}

void SettingsSync::restSettingsRead(const QByteArray& contents)
{
    if (m_settings == nullptr)
    {
        Logger::LogError(0, "SessionHandler::RestResponseReadyToProcess", QStringLiteral("No ISettings"));
        return;
    }
    // Unlike a settings file read, no writeIfNeeded follows here; only the hub hears the profile.
    m_settings->setContents(contents);
    m_owner.getStowage().UpdateUserProfile(m_owner.getSessionID(), m_settings->getProfile());
}

void SettingsSync::updateProfile(const UserProfile& profile)
{
    const char* where = "SessionHandler::UpdateUserProfile";
    Settings::LogProfile(where, profile);
    if (m_settings == nullptr)
    {
        Logger::LogError(0, where, QStringLiteral("No ISettings"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Setting Profile"));
    m_settings->setProfile(profile);
    // First use completes only once: the flag is read and, while it is 0, set to 1, so a later
    // profile with completeFirstUse leaves the heart-rate sensor key alone.
    if (profile.completeFirstUse)
    {
        unsigned int firstUseDone = 0;
        // If the flag can't be read, nothing about first use changes, but the profile is still
        // written below.
        if (!m_settings->getKeyValue(ISettings::KeyFirstTimeUseCompleted, firstUseDone))
        {
            Logger::LogError(0, where, QStringLiteral("Could not retrieve first time use flag"));
        }
        else if (firstUseDone == 0)
        {
            if (m_owner.GetDeviceInfo().isCardioDevice())
                m_settings->setKeyValue(ISettings::KeyHeartRateSensor, 2);
            m_settings->setKeyValue(ISettings::KeyFirstTimeUseCompleted, 1);
        }
    }
    // The profile and first-use keys go to the watch together, and then the hub receives the
    // profile as the settings now report it.
    writeIfNeeded();
    m_owner.getStowage().UpdateUserProfile(m_owner.getSessionID(), m_settings->getProfile());
}

void SettingsSync::setUtcOffset(int seconds)
{
    Logger::LogInformation("SessionHandler::SetWatchUTCOffset", QString::number(seconds));
    if (m_settings == nullptr)
    {
        Logger::LogError(0, "SessionHandler::SetWatchUTCOffset", QStringLiteral("No ISeetings"));
        return;
    }
    // The settings keep the offset's two's-complement bits.
    m_settings->setKeyValue(ISettings::KeyTimeOffsetFromUtc, static_cast<unsigned int>(seconds));
    writeIfNeeded();
}

void SettingsSync::writeIfNeeded()
{
    // The updated mark is the only trigger, so nothing is sent for unchanged settings.
    if (m_settings == nullptr || !m_settings->isUpdated())
        return;
    Logger::LogInformation("SessionHandler::writeSettingsIfNeeded", QStringLiteral("Writing new Settings"));
    const QByteArray contents = m_settings->getContents();
    // A REST watch gets the contents as a settings patch, and every other watch gets a settings
    // file.
    if (m_owner.GetDeviceInfo().hasRestInterface())
    {
        m_rest.patchSettings(contents);
    }
    else if (contents.isEmpty())
    {
        // A damaged or unwritable table gives nothing: an empty file would wipe the watch's settings.
        Logger::LogError(0, "SessionHandler::writeSettingsIfNeeded",
                         QStringLiteral("No settings contents => not written"));
        // Returning here skips setUpdated(false), so the settings stay marked and the next
        // writeIfNeeded tries again.
        return;
    }
    else
    {
        WorkoutItem* item = new WorkoutItem(&m_owner, QString::fromStdString(
                                                          FitnessFileInfo::GetIdText(FitnessFileInfo::SETTINGS_ID)));
        item->SetFileContents(contents);
        // The item is registered with the session before the visitor starts writing it to the
        // watch.
        m_owner.SaveRequest(item);
        WriteFileToWatch writer;
        item->accept(writer);
    }
    // The mark is cleared only after a patch or a file write was issued.
    m_settings->setUpdated(false);
}
