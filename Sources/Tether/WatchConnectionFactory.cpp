#include "Tether/WatchConnectionFactory.h"

#include "Tether/ConnectionManager.h"
#include "Tether/HidApiDevice.h"
#include "Tether/KelmarUSBConnection.h"

#include <QThread>

namespace
{
bool isWatchProduct(unsigned short productId)
{
    return productId == 0x7474 || productId == 0x7475 || productId == 0x7476 || productId == 0x7477
        || productId == 0x7480;
}
}

WatchConnectionFactory::WatchConnectionFactory()
    : mWatchdogThread(new QThread()), mHidOpener(&HidApiDevice::open)
{
    QObject::connect(mWatchdogThread, &QThread::finished, mWatchdogThread, &QObject::deleteLater);
    mWatchdogThread->start(QThread::InheritPriority);
}

WatchConnectionFactory::~WatchConnectionFactory()
{
    // Connections still winding down signal their watchdogs blocking-queued, so the thread is
    // only asked to end; it deletes itself once it has.
    mWatchdogThread->exit(0);
}

IWatchConnection* WatchConnectionFactory::create(const DeviceDetails& details,
                                                 IConnectionManager::ITimeoutCallback* callback)
{
    if (!isWatchProduct(details.productId) || details.refused != 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    ConnectionManager* watchdog = new ConnectionManager(mWatchdogThread, callback);
    return new KelmarUSBConnection(SessionID(details.serialNumber), watchdog, mDebugLevel, mSystemTestDir, mHidOpener);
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
    mHidOpener = opener ? std::move(opener) : HidOpener(&HidApiDevice::open);
}
