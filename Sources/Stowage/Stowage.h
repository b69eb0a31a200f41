#pragma once

#include "Stowage/NamedDevice.h"
#include "Stowage/UserProfile.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class ConfigService;
class SessionHandler;

// The watch-content hub: one session handler per connected watch, and the only door between the
// handlers and the rest of the program. Session events come in at the slots; the handlers'
// results and requests leave through the forwarding operations as signals.
class Stowage : public QObject
{
    Q_OBJECT
public:
    explicit Stowage(QObject* parent);
    ~Stowage() override;

    // Forwarding operations for the handlers; each logs and emits one signal.
    void DeleteFileFromDevice(const SessionID& id, const QString& fileId) const;
    void RestRequestToDevice(const SessionID& id, const QString& url, const QByteArray& request) const;
    void RestartDevice(const SessionID& id) const;
    void StartQuickFixUpdate(const SessionID& id) const;
    void NewActivityAvailable(const SessionID& id, const QByteArray& activity) const;
    void DoSkipWorkouts(const SessionID& id, int count) const;
    void ManifestRead(const SessionID& id, const QByteArray& bytes) const;
    void CourseSummaryRead(const SessionID& id, const QByteArray& bytes) const;
    void ShowWebPage(const SessionID& id, const QString& url) const;
    void ReadFileFromDevice(const SessionID& id, const QString& fileId) const;
    void UpdateUserProfile(const SessionID& id, const UserProfile& profile) const;
    void SetUserProfile(const SessionID& id, const UserProfile& profile) const;
    void WatchResetComplete(const SessionID& id) const;
    // A new preferences file for a known watch also becomes that watch's preferences.
    void WriteFileToDevice(const SessionID& id, const QString& fileId, const QByteArray& bytes) const;
    void UpdateUserPreferences(const SessionID& id, const QByteArray& preferencesFile) const;

    void ConnectedToInternet();
    void NotConnectedToInternet();
    bool isConnectedToInternet() const;
    void SetApplicationVersionNum(QString version);
    QString GetApplicationVersionNum() const;
    // In MUID order.
    QList<NamedDevice> GetDevices() const;
    // The watch's handler; null for a watch without one.
    SessionHandler* findHandler(const SessionID& id) const;

signals:
    void DeviceListChanged(const QList<NamedDevice>& devices);
    void QuickFixUpdate(const SessionID& id);
    void RestartFitnessDevice(const SessionID& id);
    void WriteFile(const SessionID& id, const QString& fileId, const QByteArray& bytes);
    void RestRequest(const SessionID& id, const QString& url, const QByteArray& request);
    void DeleteFile(const SessionID& id, const QString& fileId);
    // An activity of the export road; the watch keeps it until onActivityKept answers true.
    void ActivityAvailable(const SessionID& id, const QByteArray& activity);
    void SkipWorkouts(const SessionID& id, int aCount);
    void ManifestAvailable(const SessionID& id, const QByteArray& bytes);
    void CourseSummaryAvailable(const SessionID& id, const QByteArray& bytes);
    void showWebPage(const QString& url);
    void ReadFile(const SessionID& id, const QString& fileId);
    void UpdatedUserPrefs(const SessionID& id, const QByteArray& preferencesFile);
    void UpdatedUserProfile(const SessionID& id, const UserProfile& aProfile);
    void watchResetComplete(const SessionID& id);
    // Connected to the session library's time setting; nothing here emits it.
    void setUTCTimeOnWatch(const SessionID& id, int utcSeconds);

public slots:
    void onNewSession(const SessionID& id);
    void onWatchConfigured(const SessionID& aID, const ConfigService* aConfigService);
    void onFileWriteComplete(const SessionID& id, const QString& fileId);
    void onSessionDisconnected(const SessionID& id);
    void onFileReadyToProcess(const SessionID& id, const QString& fileId, const QByteArray& bytes);
    void onRestResponseReadyToProcess(const SessionID& aSession, const QString& aUrl, const QByteArray& aFileContent);
    void onAllFilesRead(const SessionID& id);
    void onSessionError(const SessionError& error);
    void onUpdateUserProfile(const SessionID& id, const UserProfile& aProfile);
    void onSessionDeletedFile(const SessionID& id, const QString& fileId);
    void onSessionDeviceInfo(const SessionID& id, const FitnessDeviceInfo& info);
    void onResetFactorySettings(const SessionID& id) const;
    void onSessionFilesListed(const SessionID& id, const QVector<FitnessFile>& files);
    // The first number is only logged; the second is the UTC offset, a signed value carried in
    // an unsigned one (west of Greenwich is negative).
    void onSetTimeOnWatch(const SessionID& id, uint utcSeconds, uint utcOffset);
    void onWriteFile(const SessionID& id, const QString& fileId, const QByteArray& bytes);
    // The answer to each ActivityAvailable, in the order they were emitted: whether the activity
    // is kept durably, so that the watch's copy may go.
    void onActivityKept(const SessionID& id, bool kept);

private:
    // Null, after logging "No Session for Request" under where, for a watch without a handler.
    SessionHandler* handlerFor(const SessionID& id, const char* where) const;
    // Signals are emitted from the const forwarding operations.
    Stowage* self() const { return const_cast<Stowage*>(this); }

    QMap<SessionID, SessionHandler*> m_sessions;
    bool m_internet = true;
    QString m_version;
};
