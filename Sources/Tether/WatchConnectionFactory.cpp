/*
 * Builds a KelmarUSBConnection for each device with a supported product id. Each connection gets
 * its own ConnectionManager watchdog, and all of the watchdogs run on one thread that the factory
 * starts when it is constructed. The debug level, test folder, HID opener and time-out are guarded
 * by the mutex and read when a connection is created, so a change affects only connections made
 * later. The destructor first runs the pending deferred deletes on the watchdog thread, then asks
 * the thread to end.
 */
#include "Tether/WatchConnectionFactory.h"

#include "Tether/ConnectionManager.h"
#include "Tether/HidApiDevice.h"
#include "Tether/KelmarUSBConnection.h"

#include <QCoreApplication>
#include <QThread>

namespace
{
// How long the destructor waits for the watchdog thread to end before leaving it to delete itself.
const unsigned long WATCHDOG_END_MS = 2000;

// Any other product id makes create return null.
bool isWatchProduct(unsigned short productId)
{
    return productId == 0x7474 || productId == 0x7475 || productId == 0x7476 || productId == 0x7477
        || productId == 0x7480;
}
}

WatchConnectionFactory::WatchConnectionFactory()
    : mWatchdogThread(new QThread()), mWatchdogContext(new QObject()), mHidOpener(&HidApiDevice::open)
{
    // This self-deletion is what frees the thread when the destructor's wait runs out.
    QObject::connect(mWatchdogThread, &QThread::finished, mWatchdogThread, &QObject::deleteLater);
    // Work passed to invokeMethod on this context runs on the watchdog thread.
    mWatchdogContext->moveToThread(mWatchdogThread);
    mWatchdogThread->start(QThread::InheritPriority);
}

WatchConnectionFactory::~WatchConnectionFactory()
{
    // The session manager lets its sessions wind down first; a connection still winding down
    // would signal its watchdog blocking-queued, so the thread is only asked to end, and freed
    // here only when it ended in time (otherwise it deletes itself once it has).
    // Let the watchdogs already released be deleted on their thread before it ends.
    if (mWatchdogThread->isRunning())
        QMetaObject::invokeMethod(
            mWatchdogContext, [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); },
            Qt::BlockingQueuedConnection);
    mWatchdogThread->exit(0);
    if (mWatchdogThread->wait(WATCHDOG_END_MS))
    {
        delete mWatchdogContext;
        QObject::disconnect(mWatchdogThread, &QThread::finished, mWatchdogThread, &QObject::deleteLater);
        delete mWatchdogThread;
    }
}

IWatchConnection* WatchConnectionFactory::create(const DeviceDetails& details,
                                                 IConnectionManager::ITimeoutCallback* callback)
{
    if (!isWatchProduct(details.productId) || details.refused != 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    // The settings are read under the lock, so a concurrent setter cannot change them partway
    // through building a connection.
    ConnectionManager* watchdog = new ConnectionManager(mWatchdogThread, callback);
    return new KelmarUSBConnection(SessionID(details.serialNumber), watchdog, mDebugLevel, mSystemTestDir, mHidOpener,
                                   mOperationTimeoutMs);
}

void WatchConnectionFactory::setDebugLevel(int level)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mDebugLevel = level;
}

int WatchConnectionFactory::getDebugLevel() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDebugLevel;
}

void WatchConnectionFactory::setSystemTestDir(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSystemTestDir = folder;
}

std::string WatchConnectionFactory::getSystemTestDir() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSystemTestDir;
}

void WatchConnectionFactory::setHidOpener(HidOpener opener)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // An empty opener puts back the default HID library opener.
    mHidOpener = opener ? std::move(opener) : HidOpener(&HidApiDevice::open);
}

void WatchConnectionFactory::setOperationTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A negative value is treated like 0.
    mOperationTimeoutMs = milliseconds > 0 ? milliseconds : 0;
}
