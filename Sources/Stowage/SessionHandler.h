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
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <string>

class ConfigService;
class ContentItem;
class INetworkRequest;
class ISettings;
class QuickFixHandler;
class WatchFixHandler;
class Stowage;

namespace protobuf
{
namespace http
{
class ApiVersion;
class HttpMessage_Request;
}
}

// Everything the content library knows and does for one connected watch. Reaches the watch and
// the main program only through the hub's forwarding operations.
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
    void processInitialFiles();
    void writeSettingsIfNeeded();
    // Takes ownership of the request; answers the bytes of the envelope around it.
    static QByteArray wrapRequest(protobuf::http::HttpMessage_Request* request);
    // Address of the first endpoint of the kind in the latest API version answer, or "".
    std::string getApiEndpoint(int type) const;
    void SendToServer(const QString& fileId, const QByteArray& bytes);
    // True only for a configuration that is there and says the content library handles
    // activity files itself.
    bool handlesActivityFiles() const;
    void processActivityFile(const QString& fileId, const QByteArray& bytes);
    void processSettingsFile(const QByteArray& bytes);
    // "" when the watch has no software version or the session no configuration yet.
    QString makeFirmwareUrl(const QString& fileName) const;
    // Downloads the file of the watch's software version; onReply gets the finished request.
    // Null, after logging under where, when there is no address for it.
    INetworkRequest* downloadFirmwareFile(const char* where, const QString& fileName, void (SessionHandler::*onReply)());

    const Stowage& m_stowage;
    SessionID m_session_id;
    ConfigService* m_config_service = nullptr;
    QDateTime m_creation_time;
    QDateTime m_start_time;
    ISettings* m_settings = nullptr;
    QuickFixHandler* m_quick_fix_handler = nullptr;
    WatchFixHandler* m_watch_fix_handler = nullptr;
    QVector<FitnessFile> m_files;
    bool m_files_listed = false;
    QList<ContentItem*> m_pending_items;
    QMap<INetworkRequest*, QString> m_downloads;
    FitnessDeviceInfo m_device_info;
    PreferenceData m_preferences;
    QList<QString> m_restart_files;
    // The watch's latest API version answer; empty until one arrives.
    protobuf::http::ApiVersion* m_api_version = nullptr;
};
