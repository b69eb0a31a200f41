#pragma once

#include "Tether/IConnectionManager.h"

#include "Portwatch/DeviceDetails.h"

#include <functional>
#include <mutex>
#include <string>

class HidDevice;
class IWatchConnection;
class QObject;
class QThread;

// Makes the watch connections and owns the one thread on which all their watchdogs run.
class WatchConnectionFactory
{
public:
    // Opens a HID device by vendor, product id and serial number; null when there is none.
    using HidOpener = std::function<HidDevice*(unsigned short vendorId, unsigned short productId,
                                               const std::wstring& serialNumber)>;

    WatchConnectionFactory();
    virtual ~WatchConnectionFactory();

    // Null for a device outside the watch's product ids or with its refusal flag set.
    virtual IWatchConnection* create(const DeviceDetails& details, IConnectionManager::ITimeoutCallback* callback);

    void setDebugLevel(int level);
    int getDebugLevel() const;
    void setSystemTestDir(const std::string& folder);
    std::string getSystemTestDir() const;
    // Tests put a scripted watch in place of the HID library.
    void setHidOpener(HidOpener opener);
    // Tests: every watched operation of the connections made from now on gets this time-out
    // (ms) in place of its own; 0 restores the operations' own.
    void setOperationTimeout(int milliseconds);

    QThread* getWatchdogThread() const { return mWatchdogThread; }

private:
    WatchConnectionFactory(const WatchConnectionFactory&) = delete;
    WatchConnectionFactory& operator=(const WatchConnectionFactory&) = delete;

    QThread* mWatchdogThread;
    QObject* mWatchdogContext;  // lives on the watchdog thread, to run work there
    mutable std::mutex mMutex;
    int mDebugLevel = 0;
    std::string mSystemTestDir;
    HidOpener mHidOpener;
    int mOperationTimeoutMs = 0;
};
