#pragma once

#include "Stowage/UserProfile.h"

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>
#include <string>
#include <vector>

class ConfigService;
class ContentItem;
class FirmwareStore;
class QuickFixHandler;
class SettingsSync;
class Stowage;
class WatchFileUpload;
class WatchFixHandler;
class WatchRestClient;

// Everything the content library knows and does for one connected watch. Reaches the watch and
// the main program only through the hub's forwarding operations. Its operations forward to
// helpers by job: the watch's REST client, settings synchronisation, watch-file upload and
// firmware-store downloads, beside the quick-fix and required-file handlers; a file the watch
// hands over goes by its id through one table of routes.
class SessionHandler : public QObject
{
    Q_OBJECT
public:
    SessionHandler(const Stowage& hub, const SessionID& id);
    ~SessionHandler() override;

    const SessionID& getSessionID() const;
    const Stowage& getStowage() const;
    const FitnessDeviceInfo& GetDeviceInfo() const;
    const PreferenceData& UserPreferences() const;
    // Creation time in UTC moved by the latest server time difference.
    QDateTime getStartTime() const;
    // The session's configuration; null until setConfigService.
    ConfigService* configService() const;

    // Session events, in the order the watch's events arrive.
    void SetDeviceInfo(const FitnessDeviceInfo& info);
    void FilesListed(const QVector<FitnessFile>& files);
    void setConfigService(const ConfigService* cs);
    void FileReadyToProcess(const QString& fileId, const QByteArray& bytes);
    void RestResponseReadyToProcess(const QString& url, const QByteArray& bytes);
    // Sends a GET of the address through the hub.
    void MakeRestRequest(const std::string& url);
    void FileWrittenToFitnessDevice(const QString& fileId);
    void FileDeleted(const QString& fileId);
    void ErrorInSession(const SessionError& error);
    void AllFilesRead();
    void UpdateUserProfile(const UserProfile& profile);
    void SetWatchUTCOffset(int seconds);
    void UserPrefsUpdated(const QByteArray& preferencesFile);
    void ResetFactorySettings();

    // Requests to the watch and the main program, through the hub.
    void WriteFileToFitnessDevice(const QString& fileId, const QByteArray& bytes);
    void DeleteFileFromDevice(const QString& fileId);
    // Deletes a file that was read, unless the bytes fall short of what the listing announced.
    void DeleteReadFileFromDevice(const QString& fileId, const QByteArray& bytes);
    void ReadFileFromDevice(const QString& fileId);
    void NewActivityAvailable(const QByteArray& activity);
    // The main program's answer for the oldest activity handed over and not answered yet: only
    // an activity it kept durably is deleted from the watch.
    void ActivityKept(bool kept);
    void showWebPage(const QString& url);

    // Takes ownership; the item waits until a write of its file id completes.
    void SaveRequest(ContentItem* item);
    void RequestComplete(const QString& fileId);
    int pendingItemCount() const;
    void QuickFixWriteComplete();
    void AllFilesFixed();
    void FileWriteError(const QString& fileId);
    void HandleDeviceUpdate();
    // Downloads one required file of the watch's software version and writes it to the watch.
    void DownloadAndWrite(const QString& fileId);
    const QString GetProductId() const;
    unsigned getBLEVersion() const;
    void SessionDisconnected();

signals:
    // Declared for compatibility; the handler reports through the hub and emits neither.
    void NewActivityAvailable(const QByteArray& activity) const;
    void StartQuickFixUpdate(const SessionID& id) const;

public slots:
    void onSentToServer();
    void onFactorySettingsDownloaded();
    void onWriteDownloadedFile();

private:
    struct FileRoute;
    static const std::vector<FileRoute>& fileRoutes();

    void processInitialFiles();
    // True only for a configuration that is there and says the content library handles
    // activity files itself.
    bool handlesActivityFiles() const;
    // The actions of the file routes.
    void processActivityFile(const QString& fileId, const QByteArray& bytes);
    void sendAndDelete(const QString& fileId, const QByteArray& bytes);
    void send(const QString& fileId, const QByteArray& bytes);
    void processSettingsFile(const QString& fileId, const QByteArray& bytes);
    void processPreferencesFile(const QString& fileId, const QByteArray& bytes);
    void sendCrashReport(const QString& fileId, const QByteArray& bytes);
    void sendWatchLog(const QString& fileId, const QByteArray& bytes);
    void readManifest(const QString& fileId, const QByteArray& bytes);
    void readCourseSummary(const QString& fileId, const QByteArray& bytes);

    const Stowage& m_stowage;
    SessionID m_session_id;
    ConfigService* m_config_service = nullptr;
    QDateTime m_creation_time;
    QDateTime m_start_time;
    QuickFixHandler* m_quick_fix_handler = nullptr;
    WatchFixHandler* m_watch_fix_handler = nullptr;
    std::unique_ptr<WatchRestClient> m_rest;
    std::unique_ptr<SettingsSync> m_settings;
    std::unique_ptr<WatchFileUpload> m_upload;
    std::unique_ptr<FirmwareStore> m_firmware;
    QVector<FitnessFile> m_files;
    bool m_files_listed = false;
    QList<ContentItem*> m_pending_items;
    FitnessDeviceInfo m_device_info;
    PreferenceData m_preferences;
    QList<QString> m_restart_files;
    // Activities handed to the main program that wait for its answer, oldest first.
    struct HandedOver
    {
        QString fileId;
        QByteArray bytes;
    };
    QList<HandedOver> m_activities_handed_over;
};
