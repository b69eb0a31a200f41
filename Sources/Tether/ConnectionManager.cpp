#include "Tether/ConnectionManager.h"

#include "TarrowBase/Logger.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace
{
// The interval and the counters are written on the operation's thread and read on the
// watchdog's; the operation mutex cannot guard them, as the watchdog never takes it.
QMutex& stateLock()
{
    static QMutex lock;
    return lock;
}

// An object of this thread is deleted at once, not deferred, when we are on that thread or it
// runs no events any more.
bool deleteNow(const QThread* own)
{
    return own == nullptr || own == QThread::currentThread() || !own->isRunning();
}
}

ConnectionManager::ConnectionManager(QThread* thread, ITimeoutCallback* callback)
    : mCallback(callback), mTimer(new QTimer())
{
    mTimer->moveToThread(thread);
    moveToThread(thread);
    connect(mTimer, &QTimer::timeout, this, &ConnectionManager::onTimeout);
    connect(this, &ConnectionManager::startTimer, this, &ConnectionManager::onStartTimer);
    connect(this, &ConnectionManager::stopTimer, this, &ConnectionManager::onStopTimer, Qt::BlockingQueuedConnection);
    connect(this, &ConnectionManager::changedTimeout, this, &ConnectionManager::onChangedTimeout,
            Qt::BlockingQueuedConnection);
}

ConnectionManager::~ConnectionManager()
{
    // Released, we die on the timer's thread; a deferred delete posted now could find that
    // thread already winding down and never run. An ended thread runs nothing any more.
    if (deleteNow(mTimer->thread()))
        delete mTimer;
    else
        mTimer->deleteLater();
}

void ConnectionManager::Release()
{
    // A watchdog thread that has already ended would never run a deferred delete.
    if (deleteNow(thread()))
        delete this;
    else
        deleteLater();
}

void ConnectionManager::SetCallback(ITimeoutCallback* callback)
{
    QMutexLocker lock(&stateLock());
    mCallback = callback;
}

void ConnectionManager::BeginOperation(int timeoutMs)
{
    mMutex.lock();
    {
        QMutexLocker lock(&stateLock());
        mInterval = timeoutMs;
    }
    emit startTimer();
}

void ConnectionManager::EndOperation()
{
    PauseTimer();
    mMutex.unlock();
}

void ConnectionManager::StillAlive()
{
    {
        QMutexLocker lock(&stateLock());
        ++mSignsOfLife;
    }
    emit startTimer();
}

void ConnectionManager::PauseTimer()
{
    // A blocking-queued signal to our own thread would wait for itself.
    if (QThread::currentThread() == thread())
        onStopTimer();
    else
        emit stopTimer();
}

int ConnectionManager::GetTimeout()
{
    QMutexLocker lock(&stateLock());
    return mInterval;
}

void ConnectionManager::SetTimeout(int timeoutMs)
{
    {
        QMutexLocker lock(&stateLock());
        mInterval = timeoutMs;
    }
    if (QThread::currentThread() == thread())
        onChangedTimeout();
    else
        emit changedTimeout();
}

void ConnectionManager::onTimeout()
{
    try
    {
        bool silent = false;
        ITimeoutCallback* callback = nullptr;
        {
            QMutexLocker lock(&stateLock());
            silent = mSignsOfLife == mSignsAtStart;
            if (!silent)
                mSignsAtStart = mSignsOfLife;
            callback = mCallback;
        }
        if (silent)
        {
            mTimer->stop();
            if (callback)
                callback->TimedOut();
        }
        else
        {
            // A sign of life came in after the timer was last started.
            Logger::LogInformation("ConnectionManager::onTimeout", QStringLiteral("Still using => RECHECK"));
            mTimer->start();
        }
    }
    catch (...)
    {
        // The watchdog must outlive a failing callback.
    }
}

void ConnectionManager::onStartTimer()
{
    int interval = 0;
    {
        QMutexLocker lock(&stateLock());
        mSignsAtStart = mSignsOfLife;
        interval = mInterval;
    }
    mTimer->start(interval);
}

void ConnectionManager::onStopTimer() { mTimer->stop(); }

void ConnectionManager::onChangedTimeout()
{
    if (!mTimer->isActive())
        return;
    int interval = 0;
    {
        QMutexLocker lock(&stateLock());
        mSignsAtStart = mSignsOfLife;
        interval = mInterval;
    }
    mTimer->start(interval);
}
