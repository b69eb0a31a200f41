#pragma once

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFile.h"
#include "Tether/ISessionListener.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"

#include "Portwatch/DeviceDetails.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QWaitCondition>
#include <QString>
#include <QVector>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class SessionFactory;
class SessionRegistry;
class SessionState;
class WatchConnectionFactory;

// The one object through which the program talks to watches: a session per arrived watch,
// each request queued as a task on that watch's own thread, each result a signal.
class Tether : public QObject, public ISessionListener
{
    Q_OBJECT
public:
    Tether(QObject* parent, const QString& userDataPath);
    ~Tether() override;

    // The types that travel in this library's queued signals.
    static void registerMetaTypes();
    static void InitialiseHIDAPI();

    QVector<FitnessFile> getDirList(const SessionID& aID) const;

    // Tests put a scripted watch in place of the HID library.
    WatchConnectionFactory* connectionFactory() const { return mConnectionFactory; }

signals:
    void sessionCreated(const SessionID& aID);
    void sessionConnected(const SessionID& aID);
    void sessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo);
    void sessionFilesListed(const SessionID& aID, const QVector<FitnessFile>& aFileList);
    void sessionDisconnected(const SessionID& aID);
    void sessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void sessionFilesRead(const SessionID& aID);
    void sessionStartedJobs(const SessionID& aID, size_t total);
    void sessionFinishedJobs(const SessionID& aID, size_t total);
    void sessionJobsProgress(const SessionID& aID, size_t aBytesDone, size_t aTotalBytes);
    void sessionWroteFile(const SessionID& aID, const QString& aFileID);
    void sessionRestResponse(const SessionID& aID, const QString& aUrl, const QByteArray& aResponseBytes);
    void sessionDeletedFile(const SessionID& aID, const QString& aFileID);
    void sessionFormatted(const SessionID& aID);
    void sessionEphemerisUpdated(const SessionID& aID);
    void sessionGotSettings(const SessionID& aID, const SessionSettings& aGot);
    void sessionError(const SessionError& aError);

public slots:
    void onDebugLevel(int debugLevel);
    void onSystemTestDir(std::string dir);
    void onReadFile(const SessionID& aID, const QString& aFileID);
    void onWriteFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onRestRequest(const SessionID& aID, const QString& aUrl, const QByteArray& aRequestBytes);
    void onDeleteFile(const SessionID& aID, const QString& aFileID);
    void onSetTime(const SessionID& aID, int aUtcSecs);
    void onReboot(const SessionID& aID);
    void onUpdateEphemeris(const SessionID& aID);
    void onReadFiles(const SessionID& aID);
    void onFormat(const SessionID& aID);
    void onCheckEphemeris(const SessionID& aID);
    void onGetSettings(const SessionID& aID, const SessionSettings& get);
    void onGetJobsProgress(const SessionID& aID);
    // A watch arrived or left: the USB detector's and the system-test harness's signals.
    void onDeviceAdded(const DeviceDetails& aDevice);
    void onDeviceRemoved(const DeviceDetails& aDevice);

private:
    // ISessionListener, called on the sessions' threads.
    void SessionConnected(ISession* session) override;
    void SessionDisconnected(ISession* session) override;
    void SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info) override;
    void SessionFilesListed(ISession* session, const std::vector<WatchFile>& files) override;
    void SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file) override;
    void SessionFileWritten(ISession* session, const std::string& fileId) override;
    void SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response) override;
    void SessionReadProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionFileDeleted(ISession* session, const std::string& fileId) override;
    void SessionEphemerisUpdate(ISession* session, EphemerisState state) override;
    void SessionGotSettings(ISession* session, const SessionSettings& settings) override;
    void SessionFormatted(ISession* session) override;
    void SessionErrorOccurred(ISession* session, int type, const std::wstring& text, const std::string& fileId) override;
    void SessionDeleted(ISession* session) override;

    // The session registered under the id, with its bookkeeping; null session when none.
    ISession* findSession(const SessionID& id, SessionState** state) const;
    // The bookkeeping of a session that is still registered; null otherwise.
    SessionState* registeredState(ISession* session) const;
    void reportUnknownSession(const SessionID& id, const char* info, const QString& fileId);

    WatchConnectionFactory* mConnectionFactory;
    SessionFactory* mSessionFactory;
    SessionRegistry* mRegistry;
    // Each session's bookkeeping lives as long as the session object: a watch plugged in again
    // gets a fresh state while its old session winds down with the old one.
    std::map<ISession*, SessionState*> mStates;
    // States of sessions that ended while this object is being destroyed: freed by the
    // destructor, as no event loop may run after it to take a deleteLater.
    std::vector<SessionState*> mRetiredStates;
    bool mClosing = false;
    mutable QMutex mStatesMutex;
    QWaitCondition mSessionDeleted;
    // Held for reading by every session callback, for writing by the destructor before it frees
    // what those callbacks use.
    QReadWriteLock mCallbackLock;
};
