/*
 * Owns one SessionHandler per session ID in a QMap and routes traffic between the handlers and the
 * rest of the program. Session slots look up the handler with handlerFor and pass the event on,
 * logging and dropping it when no handler exists. The handlers call the const forwarding
 * operations back, and those emit signals through self(). onNewSession creates handlers,
 * onSessionDisconnected removes them and the destructor deletes them, and each of these changes
 * re-emits the device list. The internet flag and application version are plain stored values with
 * logged accessors.
 */
#include "Stowage/Stowage.h"

#include "Stowage/SessionHandler.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessFileInfo.h"

namespace
{
// handlerFor logs this each time an event names a session that has no handler.
const char* const NO_SESSION = "No Session for Request";

// The device's unique wide-string ID as a QString; GetDevices uses it as the MUID and as the
// fallback name.
QString muidOf(const SessionID& id) { return QString::fromStdWString(id.getUniqueWString()); }
}

Stowage::Stowage(QObject* parent) : QObject(parent) {}

Stowage::~Stowage()
{
    Logger::LogInformation("Stowage::~Stowage", QString());
    // Directly: no event loop may run for a deferred deletion after the hub is gone.
    for (SessionHandler* handler : qAsConst(m_sessions))
        delete handler;
    // The map is cleared only after the loop, so the iteration never sees it change.
    m_sessions.clear();
    // The map is already empty here, so listeners receive an empty device list.
    emit DeviceListChanged(GetDevices());
}

SessionHandler* Stowage::handlerFor(const SessionID& id, const char* where) const
{
    const auto found = m_sessions.constFind(id);
    if (found == m_sessions.constEnd())
    {
        Logger::LogInformation(where, QString::fromLatin1(NO_SESSION));
        return nullptr;
    }
    return found.value();
}

void Stowage::DeleteFileFromDevice(const SessionID& id, const QString& fileId) const
{
    Logger::LogInformation("Stowage::DeleteFileFromDevice", fileId);
    emit self()->DeleteFile(id, fileId);
}

void Stowage::RestRequestToDevice(const SessionID& id, const QString& url, const QByteArray& request) const
{
    Logger::LogInformation("Stowage::RestRequestToDevice", url);
    emit self()->RestRequest(id, url, request);
}

void Stowage::RestartDevice(const SessionID& id) const
{
    Logger::LogInformation("Stowage::RestartDevice", QString());
    emit self()->RestartFitnessDevice(id);
}

void Stowage::StartQuickFixUpdate(const SessionID& id) const
{
    Logger::LogInformation("Stowage::StartQuickFixUpdate", QString());
    emit self()->QuickFixUpdate(id);
}

void Stowage::NewActivityAvailable(const SessionID& id, const QByteArray& activity) const
{
    Logger::LogInformation("Stowage::NewActivityAvailable", QString());
    emit self()->ActivityAvailable(id, activity);
}

void Stowage::DoSkipWorkouts(const SessionID& id, int count) const
{
    Logger::LogInformation("Stowage::SkipWorkouts", QStringLiteral("Skip %1").arg(count));
    emit self()->SkipWorkouts(id, count);
}

void Stowage::ManifestRead(const SessionID& id, const QByteArray& bytes) const
{
    Logger::LogInformation("Stowage::ManifestRead", QString());
    emit self()->ManifestAvailable(id, bytes);
}

void Stowage::CourseSummaryRead(const SessionID& id, const QByteArray& bytes) const
{
    Logger::LogInformation("Stowage::CourseSummaryRead", QString());
    emit self()->CourseSummaryAvailable(id, bytes);
}

// The session ID is not passed on, because showWebPage carries only the URL.
void Stowage::ShowWebPage(const SessionID&, const QString& url) const
{
    Logger::LogInformation("Stowage::ShowWebPage", url);
    emit self()->showWebPage(url);
}

void Stowage::ReadFileFromDevice(const SessionID& id, const QString& fileId) const
{
    Logger::LogInformation("Stowage::ReadFileFromDevice", fileId);
    emit self()->ReadFile(id, fileId);
}

void Stowage::UpdateUserProfile(const SessionID& id, const UserProfile& profile) const
{
    Logger::LogInformation("Stowage::UpdateUserProfile", QString());
    emit self()->UpdatedUserProfile(id, profile);
}

void Stowage::SetUserProfile(const SessionID& id, const UserProfile& profile) const
{
    Logger::LogInformation("Stowage::SetUserProfile", QString());
    // This has the same effect as UpdateUserProfile; only the extra log line differs.
    UpdateUserProfile(id, profile);
}

void Stowage::WatchResetComplete(const SessionID& id) const
{
    Logger::LogInformation("Stowage::WatchResetComplete", QString());
    emit self()->watchResetComplete(id);
}

void Stowage::WriteFileToDevice(const SessionID& id, const QString& fileId, const QByteArray& bytes) const
{
    Logger::LogInformation("Stowage::WriteFileToDevice", QString());
    SessionHandler* handler = handlerFor(id, "Stowage::WriteFileToDevice");
    // The file ID is compared with the preferences ID text without regard to letter case, so an ID
    // that differs only in case still matches. The handler learns the new preferences before the
    // write is requested.
    if (handler != nullptr
        && fileId.compare(QString::fromStdString(FitnessFileInfo::GetIdText(FitnessFileInfo::PREFERENCES_ID)),
                          Qt::CaseInsensitive)
               == 0)
        handler->UserPrefsUpdated(bytes);
    // The write is requested whether or not a handler exists for the session.
    emit self()->WriteFile(id, fileId, bytes);
}

void Stowage::UpdateUserPreferences(const SessionID& id, const QByteArray& preferencesFile) const
{
    Logger::LogInformation("Stowage::UpdateUserPreferences", QString());
    emit self()->UpdatedUserPrefs(id, preferencesFile);
    // GetDevices reads watch names from the handlers' preferences, so the list is emitted again
    // after the preferences signal.
    emit self()->DeviceListChanged(GetDevices());
}

void Stowage::ConnectedToInternet()
{
    Logger::LogInformation("Stowage::ConnectedToInternet", QString());
    // m_internet starts true, so a hub that never hears either call reports a connection.
    m_internet = true;
}

void Stowage::NotConnectedToInternet()
{
    Logger::LogInformation("Stowage::NotConnectedToInternet", QString());
    m_internet = false;
}

bool Stowage::isConnectedToInternet() const
{
    Logger::LogInformation("Stowage::isConnectedToInternet", QString());
    return m_internet;
}

void Stowage::SetApplicationVersionNum(QString version)
{
    Logger::LogInformation("Stowage::SetApplicationVersionNum", version);
    m_version = version;
}

QString Stowage::GetApplicationVersionNum() const
{
    Logger::LogInformation("Stowage::GetApplicationVersionNum", QString());
    return m_version;
}

QList<NamedDevice> Stowage::GetDevices() const
{
    QList<NamedDevice> devices;
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it)
    {
        NamedDevice device;
        device.muid = muidOf(it.key());
        const QString& watchName = it.value()->UserPreferences().watchName;
        // A watch whose preferences hold no name is listed under its MUID instead.
        device.name = watchName.isEmpty() ? device.muid : watchName;
        devices.append(device);
    }
    return devices;
}

// Unlike handlerFor, this logs nothing for a missing session, and QMap::value returns the null
// default without inserting an entry.
SessionHandler* Stowage::findHandler(const SessionID& id) const { return m_sessions.value(id, nullptr); }

void Stowage::onNewSession(const SessionID& id)
{
    Logger::LogInformation("Stowage::onNewSession", QString());
    // A repeated new-session event keeps the existing handler and does not re-emit the device
    // list.
    if (m_sessions.contains(id))
    {
        Logger::LogInformation("Stowage::onNewSession", QStringLiteral("Session already created"));
        return;
    }
    // The handler receives the hub itself, and through it reaches the forwarding operations, such
    // as UpdateUserProfile.
    m_sessions.insert(id, new SessionHandler(*this, id));
    emit DeviceListChanged(GetDevices());
}

void Stowage::onWatchConfigured(const SessionID& aID, const ConfigService* aConfigService)
{
    if (SessionHandler* handler = handlerFor(aID, "Stowage::onWatchConfigured"))
        handler->setConfigService(aConfigService);
}

void Stowage::onActivityKept(const SessionID& id, bool kept)
{
    // The answer goes to the session's handler; if the session has no handler, the answer is
    // dropped after logging.
    if (SessionHandler* handler = handlerFor(id, "Stowage::onActivityKept"))
        handler->ActivityKept(kept);
}

void Stowage::onFileWriteComplete(const SessionID& id, const QString& fileId)
{
    Logger::LogInformation("Stowage::onFileWriteComplete", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onFileWriteComplete"))
        handler->FileWrittenToFitnessDevice(fileId);
}

void Stowage::onSessionDisconnected(const SessionID& id)
{
    Logger::LogInformation("Stowage::onSessionDisconnected", QString());
    SessionHandler* handler = handlerFor(id, "Stowage::onSessionDisconnected");
    if (handler == nullptr)
        return;
    // The event loop deletes the handler later, but its map entry goes at once, so further events
    // for this ID find no handler.
    handler->deleteLater();
    // This logs the number of entries removed, which is 1 here because the lookup succeeded.
    Logger::LogInformation("Stowage::onSessionDisconnected", QString::number(m_sessions.remove(id)));
    emit DeviceListChanged(GetDevices());
}

void Stowage::onFileReadyToProcess(const SessionID& id, const QString& fileId, const QByteArray& bytes)
{
    Logger::LogInformation("Stowage::onFileReadyToProcess", fileId);
    if (SessionHandler* handler = handlerFor(id, "Stowage::onFileReadyToProcess"))
        handler->FileReadyToProcess(fileId, bytes);
}

void Stowage::onRestResponseReadyToProcess(const SessionID& aSession, const QString& aUrl,
                                           const QByteArray& aFileContent)
{
    Logger::LogInformation("Stowage::onRestResponseReadyToProcess", aUrl);
    if (SessionHandler* handler = handlerFor(aSession, "Stowage::onRestResponseReadyToProcess"))
        handler->RestResponseReadyToProcess(aUrl, aFileContent);
}

void Stowage::onAllFilesRead(const SessionID& id)
{
    Logger::LogInformation("Stowage::onAllFilesRead", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onAllFilesRead"))
        handler->AllFilesRead();
}

void Stowage::onSessionError(const SessionError& error)
{
    // The session ID comes from the error itself.
    if (SessionHandler* handler = handlerFor(error.getID(), "Stowage::onSessionError"))
        handler->ErrorInSession(error);
}

void Stowage::onUpdateUserProfile(const SessionID& id, const UserProfile& aProfile)
{
    Logger::LogInformation("Stowage::onUpdateUserProfile", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onUpdateUserProfile"))
        handler->UpdateUserProfile(aProfile);
}

void Stowage::onSessionDeletedFile(const SessionID& id, const QString& fileId)
{
    Logger::LogInformation("Stowage::onSessionFileDeleted", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onSessionFileDeleted"))
        handler->FileDeleted(fileId);
}

void Stowage::onSessionDeviceInfo(const SessionID& id, const FitnessDeviceInfo& info)
{
    Logger::LogInformation("Stowage::onSessionDeviceInfo", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onSessionDeviceInfo"))
        handler->SetDeviceInfo(info);
}

void Stowage::onResetFactorySettings(const SessionID& id) const
{
    Logger::LogInformation("Stowage::onResetFactorySettings", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onResetFactorySettings"))
        handler->ResetFactorySettings();
}

void Stowage::onSessionFilesListed(const SessionID& id, const QVector<FitnessFile>& files)
{
    Logger::LogInformation("Stowage::onSessionFilesListed", QString());
    if (SessionHandler* handler = handlerFor(id, "Stowage::onSessionFilesListed"))
        handler->FilesListed(files);
}

void Stowage::onSetTimeOnWatch(const SessionID& id, uint utcSeconds, uint utcOffset)
{
    // Same bits, read as the signed offset they carry.
    const qint32 offset = static_cast<qint32>(utcOffset);
    // For example, an offset of 4294963696 becomes -3600, which the handler receives as a signed
    // number.
    Logger::LogInformation("Stowage::onSetTimeOnWatch", QString::number(utcSeconds));
    Logger::LogInformation("Stowage::onSetTimeOnWatch", QString::number(offset));
    if (SessionHandler* handler = handlerFor(id, "Stowage::onSetTimeOnWatch"))
        handler->SetWatchUTCOffset(offset);
}

void Stowage::onWriteFile(const SessionID& id, const QString& fileId, const QByteArray& bytes)
{
    Logger::LogInformation("Stowage::onWriteFile", fileId);
    // This is routed through WriteFileToDevice so that a preferences file written this way also
    // updates the handler.
    WriteFileToDevice(id, fileId, bytes);
}
