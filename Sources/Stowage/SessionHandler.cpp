/*
 * Drives one watch session. It takes the watch's device info, file list and file contents, decides
 * what each file is for, and asks the hub to read, write or delete files on the watch. Helpers
 * share the work: the REST client and settings sync deal with settings, the upload sends files to
 * the server, the firmware store downloads required files, and the quick-fix and watch-fix
 * handlers write data and are told of writes and errors. Files are processed only once both the
 * file list and the configuration have arrived, in either order. Items stay in m_pending_items
 * until RequestComplete finds their id or the session ends.
 */
#include "Stowage/SessionHandler.h"

#include "Stowage/ContentItem.h"
#include "Stowage/FirmwareStore.h"
#include "Stowage/QuickFixHandler.h"
#include "Stowage/SaveToLocal.h"
#include "Stowage/SettingsSync.h"
#include "Stowage/Stowage.h"
#include "Stowage/SupportedActivityFile.h"
#include "Stowage/WatchFileUpload.h"
#include "Stowage/WatchFixHandler.h"
#include "Stowage/WatchRestClient.h"
#include "Stowage/WorkoutItem.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/PreferenceFile.h"
#include "Tether/FitnessFileInfo.h"

#include <QCryptographicHash>

namespace
{
// Requested first on watches with a REST interface.
const char* const API_VERSION_URL = "/api/version";

QString idText(unsigned int id) { return QString::fromStdString(FitnessFileInfo::GetIdText(id)); }

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
}

// A ready file goes to the action of the route of its kind, when the route's condition, where
// there is one, holds; the kinds are told by FitnessFileInfo::kindOf, which the tray controller
// routes by too.
struct SessionHandler::FileRoute
{
    FitnessFileInfo::Kind kind;
    // Null means the route always applies.
    bool (SessionHandler::*when)() const;
    void (SessionHandler::*action)(const QString& fileId, const QByteArray& bytes);
};

const std::vector<SessionHandler::FileRoute>& SessionHandler::fileRoutes()
{
    using K = FitnessFileInfo::Kind;
    using S = SessionHandler;
    // Routes are tried in order and the first match wins. A kind without a route is dropped
    // silently, and so is an Activity file while handlesActivityFiles is false.
    static const std::vector<FileRoute> routes = {
        {K::Activity, &S::handlesActivityFiles, &S::processActivityFile},
        {K::DiagnosticsFile, nullptr, &S::sendAndDelete},
        {K::UnknownFile, nullptr, &S::sendAndDelete},
        {K::Ephemeris, nullptr, &S::send},
        {K::Settings, nullptr, &S::processSettingsFile},
        {K::Preferences, nullptr, &S::processPreferencesFile},
        {K::CrashReport, nullptr, &S::sendCrashReport},
        {K::WatchLog, nullptr, &S::sendWatchLog},
        {K::Diagnostics, nullptr, &S::send},
        {K::Manifest, nullptr, &S::readManifest},
        {K::CourseSummary, nullptr, &S::readCourseSummary},
    };
    return routes;
}

// m_settings is given *m_rest, so m_rest must be declared before it in the class for this
// initialisation to be valid.
SessionHandler::SessionHandler(const Stowage& hub, const SessionID& id)
    : QObject(nullptr),
      m_stowage(hub),
      m_session_id(id),
      m_rest(std::make_unique<WatchRestClient>(*this)),
      m_settings(std::make_unique<SettingsSync>(*this, *m_rest)),
      m_upload(std::make_unique<WatchFileUpload>(*this)),
      m_firmware(std::make_unique<FirmwareStore>(*this))
{
    m_watch_fix_handler = new WatchFixHandler(this);
    Logger::LogInformation("SessionHandler::SessionHandler", QString());
    m_creation_time = QDateTime::currentDateTimeUtc();
    // Equal to the creation time until a configuration adds the server's time difference.
    m_start_time = m_creation_time;
}

SessionHandler::~SessionHandler()
{
    Logger::LogInformation("SessionHandler::~SessionHandler", QString());
    if (m_config_service != nullptr)
        m_config_service->deleteLater();
    m_settings.reset();
    // Pending items are owned here; any that never completed are freed with the session.
    qDeleteAll(m_pending_items);
    m_pending_items.clear();
    // Deferred: the handler may be inside one of its own slots. Its QPointer to this session turns
    // null, so a late answer is dropped.
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->deleteLater();
    m_quick_fix_handler = nullptr;
    delete m_watch_fix_handler;
    m_watch_fix_handler = nullptr;
}

const SessionID& SessionHandler::getSessionID() const { return m_session_id; }
const Stowage& SessionHandler::getStowage() const { return m_stowage; }
const FitnessDeviceInfo& SessionHandler::GetDeviceInfo() const { return m_device_info; }
const PreferenceData& SessionHandler::UserPreferences() const { return m_preferences; }
QDateTime SessionHandler::getStartTime() const { return m_start_time; }
ConfigService* SessionHandler::configService() const { return m_config_service; }
int SessionHandler::pendingItemCount() const { return m_pending_items.size(); }

void SessionHandler::SetDeviceInfo(const FitnessDeviceInfo& info)
{
    const char* where = "SessionHandler::SetDeviceInfo";
    Logger::LogInformation(where, QString());
    m_device_info = info;
    Logger::LogInformation(where, QStringLiteral("HW :%1").arg(QString::fromStdString(m_device_info.getHwRevision())));
    Logger::LogInformation(where, QStringLiteral("PID:%1").arg(QString::fromStdString(m_device_info.getProductId())));
    Logger::LogInformation(where, QStringLiteral("SW :%1").arg(QString::fromStdString(m_device_info.getSwVersion())));
    Logger::LogInformation(where, QStringLiteral("BLE:%1").arg(QString::number(m_device_info.getBLEVersion())));
    Logger::LogInformation(where, QStringLiteral("1st:%1").arg(flag(m_device_info.isFirstUse())));
    Logger::LogInformation(where, QStringLiteral("INT:%1").arg(QString::number(m_device_info.getIntVolStatus())));
    Logger::LogInformation(where, QStringLiteral("EXT:%1").arg(QString::number(m_device_info.getExtVolStatus())));
    Logger::LogInformation(where, QStringLiteral("REC:%1").arg(flag(m_device_info.inRecoveryMode())));

    // Settings sync learns of the new device before any request below can answer into it.
    m_settings->deviceChanged(m_device_info);

    // REST watches ask for the version. Other watches read the settings file only in recovery or
    // first use; otherwise nothing is requested here.
    if (m_device_info.hasRestInterface())
    {
        Logger::LogInformation(where, QStringLiteral("Get %1 settings").arg(QLatin1String(API_VERSION_URL)));
        MakeRestRequest(API_VERSION_URL);
    }
    else if (m_device_info.inRecoveryMode() || m_device_info.isFirstUse())
    {
        Logger::LogInformation(where, QStringLiteral("Device in recovery mode or first use"));
        ReadFileFromDevice(idText(FitnessFileInfo::SETTINGS_ID));
    }
}

void SessionHandler::FilesListed(const QVector<FitnessFile>& files)
{
    Logger::LogInformation("SessionHandler::FilesListed", QString());
    m_files = files;
    m_files_listed = true;
    // The second half of the either-order wait; processInitialFiles checks the other half.
    if (m_config_service != nullptr)
        processInitialFiles();
    else
        Logger::LogInformation("SessionHandler::FilesListed",
                               QStringLiteral("Not configured yet => don't start reading files"));
}

void SessionHandler::setConfigService(const ConfigService* cs)
{
    Logger::LogInformation("SessionHandler::setConfigService", QString());
    if (cs == nullptr)
    {
        Logger::LogError(0, "SessionHandler::setConfigService", QStringLiteral("No configuration service"));
        return;
    }
    cs->createOrCloneTo(m_config_service);
    // In recovery mode neither the initial files nor the quick fix are handled, but the start time
    // is still adjusted.
    if (!m_device_info.inRecoveryMode())
    {
        processInitialFiles();
        if (m_device_info.isGPSDevice())
        {
            // One handler per session, reused by later configurations until QuickFixWriteComplete
            // releases it.
            if (m_quick_fix_handler == nullptr)
                m_quick_fix_handler = new QuickFixHandler(this);
            m_quick_fix_handler->HandleQuickFixUpdate(m_config_service);
        }
    }
    // From the creation time, so that a refreshed configuration does not add its difference twice.
    m_start_time = m_creation_time.addSecs(m_config_service->getServerTimeDiff());
}

void SessionHandler::processInitialFiles()
{
    const char* where = "SessionHandler::processInitialFiles";
    Logger::LogInformation(where, QString());
    if (!m_files_listed)
    {
        Logger::LogInformation(where, QStringLiteral("Still waiting on initial file list"));
        return;
    }
    // The watch-fix handler sees the whole list before any file is handled.
    m_watch_fix_handler->FilesListed(m_files, m_device_info);
    for (const FitnessFile& file : qAsConst(m_files))
    {
        const QString& fileId = file.getName();
        Logger::LogInformation(where, QStringLiteral("%1 %2 bytes").arg(fileId).arg(file.getSize()));
        // Matched anywhere in the name, without regard to case. Each match is deleted and
        // remembered, and FileDeleted restarts the watch once every remembered file has been
        // deleted.
        if (fileId.contains(idText(FitnessFileInfo::FAILED_UPGRADE_ID), Qt::CaseInsensitive))
        {
            Logger::LogInformation(where, QStringLiteral("Found 0xF0 failed upgrade"));
            DeleteFileFromDevice(fileId);
            m_restart_files.append(fileId);
        }
        // Case-sensitive, and only logged.
        if (fileId.contains(idText(FitnessFileInfo::EPHEMERIS_ID), Qt::CaseSensitive))
            Logger::LogInformation(where, QStringLiteral("An ephemeris file exists"));
    }
}

bool SessionHandler::handlesActivityFiles() const
{
    if (m_config_service == nullptr)
        return false;
    bool ok = false;
    // Example: "0" makes this session handle activity files; "1", "abc" or no value leave them to
    // the main program.
    const int value = m_config_service->getConfigValue(QString::fromLatin1(CSKey::use_new_workout_upload)).toInt(&ok);
    // An absent or unreadable value counts as the default, 1: the main program's road.
    return ok && value == 0;
}

void SessionHandler::FileReadyToProcess(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::FileReadyToProcess";
    Logger::LogInformation(where, fileId);
    Logger::LogInformation(where, QString::number(bytes.size()));

    const FitnessFileInfo::Kind kind = FitnessFileInfo::kindOf(fileId);
    for (const FileRoute& route : fileRoutes())
    {
        if (route.kind == kind && (route.when == nullptr || (this->*route.when)()))
        {
            (this->*route.action)(fileId, bytes);
            return;
        }
    }
}

void SessionHandler::processActivityFile(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::FileReadyToProcess";
    // An unsupported version leaves the file on the watch and tells the hub to skip one workout.
    if (!isSupportedActivityFile(bytes.constData(), static_cast<unsigned>(bytes.size())))
    {
        Logger::LogInformation(where, QStringLiteral("Workout file version not supported"));
        m_stowage.DoSkipWorkouts(m_session_id, 1);
        return;
    }
    // When the upload setting asks for it, the file also goes to the server, in addition to the
    // local hand-over below.
    if (m_config_service->getConfigValue(QString::fromLatin1(CSKey::upload_setting))
        == QLatin1String(CSValue::use_tarrow_for_all))
        send(fileId, bytes);

    WorkoutItem* item = new WorkoutItem(this, fileId);
    item->SetFileContents(bytes);
    SaveRequest(item);
    // The watch keeps the file until the main program says it has kept the bytes: before the
    // hand-over, since the answer may come within it.
    m_activities_handed_over.append({fileId, bytes});
    SaveToLocal saver;
    item->accept(saver);
}

void SessionHandler::ActivityKept(bool kept)
{
    const char* where = "SessionHandler::FileReadyToProcess";
    if (m_activities_handed_over.isEmpty())
    {
        Logger::LogWarning("SessionHandler::ActivityKept", QStringLiteral("No activity waits for an answer"));
        return;
    }
    // Answers are matched to activities in the order they were handed over.
    const HandedOver activity = m_activities_handed_over.takeFirst();
    if (!kept)
    {
        Logger::LogWarning(
            "SessionHandler::ActivityKept",
            QStringLiteral("Keeping %1 on the watch: it was not kept on the computer").arg(activity.fileId));
        return;
    }
    // With an online exporter and no internet, the file also stays on the watch.
    if (hasOnlineExporter(m_preferences) && !m_stowage.isConnectedToInternet())
    {
        Logger::LogInformation(where, QStringLiteral("Online app but no internet connection"));
        return;
    }
    // Goes through the size check of DeleteReadFileFromDevice like every other deletion after a
    // read.
    DeleteReadFileFromDevice(activity.fileId, activity.bytes);
}

void SessionHandler::sendAndDelete(const QString& fileId, const QByteArray& bytes)
{
    send(fileId, bytes);
    DeleteReadFileFromDevice(fileId, bytes);
}

// Answers of these uploads come back through onSentToServer.
void SessionHandler::send(const QString& fileId, const QByteArray& bytes) { m_upload->send(fileId, bytes); }

void SessionHandler::processSettingsFile(const QString&, const QByteArray& bytes)
{
    m_settings->settingsFileRead(bytes);
}

void SessionHandler::processPreferencesFile(const QString&, const QByteArray& bytes)
{
    Logger::LogInformation("SessionHandler::FileReadyToProcess", QStringLiteral("Updating User preferences"));
    // The local preferences are updated before the hub hears of the new file.
    UserPrefsUpdated(bytes);
    m_stowage.UpdateUserPreferences(m_session_id, bytes);
}

void SessionHandler::sendCrashReport(const QString& fileId, const QByteArray& bytes)
{
    send(fileId, bytes);
    Logger::LogInformation("SessionHandler::FileReadyToProcess", QStringLiteral("crash found on device"));
    DeleteReadFileFromDevice(fileId, bytes);
}

void SessionHandler::sendWatchLog(const QString& fileId, const QByteArray& bytes)
{
    send(fileId, bytes);
    Logger::LogInformation("SessionHandler::FileReadyToProcess", QStringLiteral("watch log found on device"));
    DeleteReadFileFromDevice(fileId, bytes);
}

void SessionHandler::readManifest(const QString&, const QByteArray& bytes)
{
    m_stowage.ManifestRead(m_session_id, bytes);
}

void SessionHandler::readCourseSummary(const QString&, const QByteArray& bytes)
{
    m_stowage.CourseSummaryRead(m_session_id, bytes);
}

void SessionHandler::RestResponseReadyToProcess(const QString& url, const QByteArray& bytes)
{
    // Settings sync is passed along so that the REST client can hand settings answers to it.
    m_rest->handleResponse(url, bytes, *m_settings);
}

void SessionHandler::MakeRestRequest(const std::string& url) { m_rest->get(url); }

void SessionHandler::FileWrittenToFitnessDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::FileWrittenToFitnessDevice", fileId);
    // The quick-fix handler may end its update here and so schedule its own deletion. The pending
    // item with the same id is freed last.
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->FileWrittenToDevice(fileId);
    m_watch_fix_handler->FileWrittenToDevice(fileId);
    RequestComplete(fileId);
}

void SessionHandler::FileDeleted(const QString& fileId)
{
    const char* where = "SessionHandler::FileDeleted";
    Logger::LogInformation(where, fileId);
    if (fileId.contains(idText(FitnessFileInfo::FILE_ERROR_ID), Qt::CaseInsensitive))
        Logger::LogInformation(where, QStringLiteral("Found 0xF2 file error!"));
    if (fileId.contains(idText(FitnessFileInfo::FAILED_UPGRADE_ID), Qt::CaseInsensitive))
        Logger::LogInformation(where, QStringLiteral("Found 0xF0 failed upgrade"));
    // Without case: a report in other letters than the request still counts.
    int index = 0;
    // Example: with ["A", "B"] remembered, deleting "a" removes A and leaves B, so there is no
    // restart yet; deleting "B" then empties the list and restarts the watch.
    while (index < m_restart_files.size() && m_restart_files.at(index).compare(fileId, Qt::CaseInsensitive) != 0)
        ++index;
    // A deletion that is not remembered changes nothing, so a session without failed upgrades
    // never restarts the watch from here.
    if (index == m_restart_files.size())
        return;
    Logger::LogInformation(where, QString::number(m_restart_files.size()));
    m_restart_files.removeAt(index);
    if (m_restart_files.isEmpty())
        m_stowage.RestartDevice(m_session_id);
}

void SessionHandler::ErrorInSession(const SessionError& error)
{
    Logger::LogInformation("SessionHandler::ErrorInSession", error.getInfoStr());
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->FileWriteError(error);
    m_watch_fix_handler->ErrorInSession(error);
}

void SessionHandler::AllFilesRead() { Logger::LogInformation("SessionHandler::AllFilesRead", QString()); }

void SessionHandler::UpdateUserProfile(const UserProfile& profile) { m_settings->updateProfile(profile); }

void SessionHandler::SetWatchUTCOffset(int seconds) { m_settings->setUtcOffset(seconds); }

void SessionHandler::UserPrefsUpdated(const QByteArray& preferencesFile)
{
    Logger::LogInformation("SessionHandler::userPreferencesUpdated", QString());
    populatePreferenceData(m_preferences, preferencesFile);
}

void SessionHandler::ResetFactorySettings() { m_firmware->resetFactorySettings(); }

void SessionHandler::WriteFileToFitnessDevice(const QString& fileId, const QByteArray& bytes)
{
    const char* where = "SessionHandler::WriteFileToFitnessDevice";
    Logger::LogInformation(where, fileId);
    Logger::LogInformation(where,
                           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    Logger::LogInformation(where, QStringLiteral("size of data "));
    Logger::LogInformation(where, QString::number(bytes.size()));
    // The hub performs the write for this session's watch.
    m_stowage.WriteFileToDevice(m_session_id, fileId, bytes);
}

void SessionHandler::DeleteReadFileFromDevice(const QString& fileId, const QByteArray& bytes)
{
    // The size the watch listed for the file, taken from the last matching entry. An unlisted file
    // leaves it at 0, so any non-empty read may delete it. Example: listed 4096 bytes and read
    // 4000 keeps the file.
    qint64 announced = 0;
    for (const FitnessFile& file : qAsConst(m_files))
    {
        if (file.getName().compare(fileId, Qt::CaseInsensitive) == 0)
            announced = file.getSize();
    }
    // A read that did not bring what the watch listed must not cost the user the file.
    if (bytes.isEmpty() || bytes.size() < announced)
    {
        Logger::LogWarning("SessionHandler::DeleteReadFileFromDevice",
                           QStringLiteral("Keeping %1 on the watch: read %2 of %3 bytes")
                               .arg(fileId)
                               .arg(bytes.size())
                               .arg(announced));
        return;
    }
    DeleteFileFromDevice(fileId);
}

void SessionHandler::DeleteFileFromDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::DeleteFileFromDevice", fileId);
    m_stowage.DeleteFileFromDevice(m_session_id, fileId);
}

void SessionHandler::ReadFileFromDevice(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::ReadFileFromDevice", fileId);
    m_stowage.ReadFileFromDevice(m_session_id, fileId);
}

void SessionHandler::NewActivityAvailable(const QByteArray& activity)
{
    Logger::LogInformation("SessionHandler::NewActivityAvailable", QString());
    m_stowage.NewActivityAvailable(m_session_id, activity);
}

void SessionHandler::showWebPage(const QString& url)
{
    Logger::LogInformation("SessionHandler::showWebPage", url);
    m_stowage.ShowWebPage(m_session_id, url);
}

void SessionHandler::SaveRequest(ContentItem* item)
{
    Logger::LogInformation("SessionHandler::SaveRequest", QString());
    // A null item is ignored; any other item is owned by the session from here on.
    if (item != nullptr)
        m_pending_items.append(item);
}

void SessionHandler::RequestComplete(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::RequestComplete", QString());
    // Frees only the first item with the id; a second item with the same id waits for another
    // completion.
    for (int i = 0; i < m_pending_items.size(); ++i)
    {
        ContentItem* item = m_pending_items.at(i);
        if (item->getFileName() == fileId)
        {
            Logger::LogInformation("SessionHandler::RequestComplete", QStringLiteral("Found item"));
            m_pending_items.removeAt(i);
            delete item;
            return;
        }
    }
}

void SessionHandler::QuickFixWriteComplete()
{
    Logger::LogInformation("SessionHandler::QuickFixWriteComplete", QString());
    // Deferred because this is reached from inside the handler's own fileDone; deleting it now
    // would destroy the object whose method is still running.
    if (m_quick_fix_handler != nullptr)
        m_quick_fix_handler->deleteLater();
    m_quick_fix_handler = nullptr;
    m_stowage.StartQuickFixUpdate(m_session_id);
}

void SessionHandler::AllFilesFixed() { Logger::LogInformation("SessionHandler::AllFilesFixed", QString()); }

void SessionHandler::FileWriteError(const QString& fileId)
{
    Logger::LogInformation("SessionHandler::FileWriteError", fileId);
}

void SessionHandler::HandleDeviceUpdate() { Logger::LogInformation("SessionHandler::HandleDeviceUpdate", QString()); }

void SessionHandler::SessionDisconnected() { Logger::LogInformation("SessionHandler::SessionDisconnected", QString()); }

// The sender is the upload's request.
void SessionHandler::onSentToServer() { m_upload->finished(qobject_cast<INetworkRequest*>(sender())); }

void SessionHandler::onFactorySettingsDownloaded()
{
    // A sender that is not an INetworkRequest arrives as null, which the firmware store ignores.
    m_firmware->factorySettingsDownloaded(qobject_cast<INetworkRequest*>(sender()));
}

void SessionHandler::DownloadAndWrite(const QString& fileId) { m_firmware->downloadAndWrite(fileId); }

void SessionHandler::onWriteDownloadedFile() { m_firmware->fileDownloaded(qobject_cast<INetworkRequest*>(sender())); }

const QString SessionHandler::GetProductId() const
{
    // The first two characters are dropped and the rest upper-cased, e.g. "0x1a2b" becomes "1A2B".
    return QString::fromStdString(m_device_info.getProductId()).mid(2).toUpper();
}

unsigned SessionHandler::getBLEVersion() const
{
    Logger::LogInformation("SessionHandler::getBLEVersion",
                           QStringLiteral("BLE version = %1").arg(m_device_info.getBLEVersion()));
    return m_device_info.getBLEVersion();
}
