/*
 * Lets the GUI thread drive one FitnessSession without blocking. Each request becomes a task in a
 * SessionTaskList, which a FitnessTaskScheduler on its own QThread works through against the
 * session. The session reports to this object as its listener, and each report goes on to the
 * current manager with this object in the session's place. Destroy stops new requests and tells
 * the scheduler to end; the scheduler deletes itself when it finishes, its destruction quits the
 * thread, and the thread then deletes itself. This object is deleted when SessionDeleted arrives.
 */
#include "Tether/AsyncFitnessSession.h"

#include "Tether/FitnessSession.h"
#include "Tether/FitnessTaskScheduler.h"
#include "Tether/SessionTaskList.h"
#include "Tether/SessionTasks.h"

#include "TarrowBase/Logger.h"

#include <QThread>

#include <exception>
#include <memory>

AsyncFitnessSession::AsyncFitnessSession(const SessionID& id, ISessionListener* manager,
                                         WatchConnectionFactory* connections)
    : mID(id),
      mManager(manager),
      mSession(new FitnessSession(id, static_cast<ISessionListener*>(this), connections)),
      mTasks(new SessionTaskList()),
      mThread(new QThread()),
      mScheduler(new FitnessTaskScheduler(mTasks, mSession))
{
    // Moved before the thread starts, so onStart and all later work run on the new thread.
    mScheduler->moveToThread(mThread);
    QObject::connect(mThread, &QThread::started, mScheduler, &FitnessTaskScheduler::onStart);
    // The scheduler is deleted on its own thread once it signals that it has finished.
    QObject::connect(mScheduler, &FitnessTaskScheduler::finished, mScheduler, &QObject::deleteLater);
    // Direct, so the thread ends even when the GUI thread's event loop no longer runs.
    QObject::connect(mScheduler, &QObject::destroyed, mThread, &QThread::quit, Qt::DirectConnection);
    // The QThread object belongs to the creating thread, so its deferred delete runs there after
    // the session thread has ended.
    QObject::connect(mThread, &QThread::finished, mThread, &QObject::deleteLater);
    mThread->start(QThread::InheritPriority);
}

template <typename MakeTask>
void AsyncFitnessSession::queue(const char* where, MakeTask make)
{
    // mSession is null after Destroy, so any later request is dropped without a task.
    if (!mSession)
        return;
    try
    {
        // The unique_ptr frees the task if Add throws; ownership passes to the list only once Add
        // returns.
        std::unique_ptr<ISessionTask> task(make());
        mTasks->Add(task.get());
        task.release();
    }
    catch (const std::exception& e)
    {
        // A task that fails to build or queue is logged and dropped, and the caller never sees the
        // exception.
        Logger::LogError(0, where, QString::fromLocal8Bit(e.what()));
    }
}

void AsyncFitnessSession::TimedOut()
{
    if (mSession)
        mSession->TimedOut();
}

void AsyncFitnessSession::Destroy()
{
    if (!mSession)
        return;
    // Cleared before the exit is queued, so every later request, TimedOut and GetListener does
    // nothing.
    mSession = nullptr;
    // The session thread may delete this object as soon as the exit task is queued.
    mScheduler->onExit();
}

// Null once the session was destroyed.
ISessionListener* AsyncFitnessSession::GetListener() { return mSession ? mSession->GetListener() : nullptr; }

void AsyncFitnessSession::ConnectionRemoved(const DeviceDetails& details)
{
    // The lambda captures by reference, which holds because queue calls it before this method
    // returns.
    queue("AsyncFitnessSession::ConnectionRemoved", [&] { return new ConnectionRemovedTask(mSession, details); });
}

void AsyncFitnessSession::UpdateConnectionIfNeeded(const DeviceDetails& details)
{
    queue("AsyncFitnessSession::UpdateConnectionIfNeeded",
          [&] { return new UpdateConnectionIfNeededTask(mSession, details); });
}

void AsyncFitnessSession::GetDeviceInfo()
{
    queue("AsyncFitnessSession::GetDeviceInfo", [&] { return new GetDeviceInfoTask(mSession); });
}

void AsyncFitnessSession::ListFiles()
{
    queue("AsyncFitnessSession::ListFiles", [&] { return new ListFilesTask(mSession); });
}

void AsyncFitnessSession::ReadFile(const std::string& fileId)
{
    queue("AsyncFitnessSession::ReadFile", [&] { return new ReadFileTask(mSession, fileId); });
}

void AsyncFitnessSession::WriteFile(const std::string& fileId, const QByteArray& bytes)
{
    queue("AsyncFitnessSession::WriteFile", [&] { return new WriteFileTask(mSession, fileId, bytes); });
}

void AsyncFitnessSession::RestRequest(const std::string& url, const QByteArray& request)
{
    queue("AsyncFitnessSession::RestRequest", [&] { return new RestRequestTask(mSession, url, request); });
}

void AsyncFitnessSession::DeleteFile(const std::string& fileId)
{
    queue("AsyncFitnessSession::DeleteFile", [&] { return new DeleteFileTask(mSession, fileId); });
}

void AsyncFitnessSession::SetTime(int utcSeconds)
{
    queue("AsyncFitnessSession::SetTime", [&] { return new SetTimeTask(mSession, utcSeconds); });
}

void AsyncFitnessSession::Reboot()
{
    queue("AsyncFitnessSession::Reboot", [&] { return new RebootTask(mSession); });
}

void AsyncFitnessSession::Format()
{
    queue("AsyncFitnessSession::Format", [&] { return new FormatTask(mSession); });
}

void AsyncFitnessSession::UpdateEphemeris()
{
    queue("AsyncFitnessSession::UpdateEphemeris", [&] { return new UpdateEphemerisTask(mSession); });
}

void AsyncFitnessSession::CheckEphemeris()
{
    queue("AsyncFitnessSession::CheckEphemeris", [&] { return new CheckEphemerisTask(mSession); });
}

void AsyncFitnessSession::GetSettings(const SessionSettings& request)
{
    queue("AsyncFitnessSession::GetSettings", [&] { return new GetSettingsTask(mSession, request); });
}

void AsyncFitnessSession::ClearTasks()
{
    // Empties the task list unless the session was destroyed.
    if (mSession)
        mTasks->Clear();
}

void AsyncFitnessSession::SessionConnected(ISession*)
{
    // mManager is loaded once into a local, so a SetListener on the GUI thread cannot change it
    // between the check and the call; with no manager the report is dropped.
    if (ISessionListener* manager = mManager)
        manager->SessionConnected(this);
}

void AsyncFitnessSession::SessionDisconnected(ISession*)
{
    if (ISessionListener* manager = mManager)
        manager->SessionDisconnected(this);
}

void AsyncFitnessSession::SessionDeviceInfo(ISession*, const FitnessDeviceInfo& info)
{
    // Like every forwarder, this passes the wrapper rather than the inner session, so the manager
    // only ever sees the handle it was given.
    if (ISessionListener* manager = mManager)
        manager->SessionDeviceInfo(this, info);
}

void AsyncFitnessSession::SessionFilesListed(ISession*, const std::vector<WatchFile>& files)
{
    if (ISessionListener* manager = mManager)
        manager->SessionFilesListed(this, files);
}

void AsyncFitnessSession::SessionFileRead(ISession*, const std::string& fileId, const WatchFile& file)
{
    if (ISessionListener* manager = mManager)
        manager->SessionFileRead(this, fileId, file);
}

void AsyncFitnessSession::SessionFileWritten(ISession*, const std::string& fileId)
{
    if (ISessionListener* manager = mManager)
        manager->SessionFileWritten(this, fileId);
}

void AsyncFitnessSession::SessionRestResponse(ISession*, const std::string& url, const QByteArray& response)
{
    if (ISessionListener* manager = mManager)
        manager->SessionRestResponse(this, url, response);
}

void AsyncFitnessSession::SessionReadProgress(ISession*, const std::string& fileId, unsigned done, unsigned total)
{
    if (ISessionListener* manager = mManager)
        manager->SessionReadProgress(this, fileId, done, total);
}

void AsyncFitnessSession::SessionWriteProgress(ISession*, const std::string& fileId, unsigned done, unsigned total)
{
    if (ISessionListener* manager = mManager)
        manager->SessionWriteProgress(this, fileId, done, total);
}

void AsyncFitnessSession::SessionFileDeleted(ISession*, const std::string& fileId)
{
    if (ISessionListener* manager = mManager)
        manager->SessionFileDeleted(this, fileId);
}

void AsyncFitnessSession::SessionEphemerisUpdate(ISession*, EphemerisState state)
{
    if (ISessionListener* manager = mManager)
        manager->SessionEphemerisUpdate(this, state);
}

void AsyncFitnessSession::SessionGotSettings(ISession*, const SessionSettings& settings)
{
    if (ISessionListener* manager = mManager)
        manager->SessionGotSettings(this, settings);
}

void AsyncFitnessSession::SessionFormatted(ISession*)
{
    if (ISessionListener* manager = mManager)
        manager->SessionFormatted(this);
}

void AsyncFitnessSession::SessionErrorOccurred(ISession*, int type, const std::wstring& text, const std::string& fileId)
{
    // The error's type, text and file id pass through unchanged.
    if (ISessionListener* manager = mManager)
        manager->SessionErrorOccurred(this, type, text, fileId);
}

void AsyncFitnessSession::SessionDeleted(ISession*)
{
    // Deleted even when the manager's listener throws.
    std::unique_ptr<AsyncFitnessSession> self(this);
    // The manager is told while this object still exists; the pointer it gets dangles once this
    // method returns.
    if (ISessionListener* manager = mManager)
        manager->SessionDeleted(this);
}
