#pragma once

#include "Portwatch/DeviceDetails.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <qwindowdefs.h>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// USB arrival and removal of the maker's HID devices. Start lists the devices already present
// (hidapi) and then follows the system's device events (a libudev monitor under a socket notifier,
// no polling). Each device is reported once when it comes and once when it goes, from the event
// loop of the thread that started detection.
class Portwatch : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned short VENDOR_ID = 0x1390;

    explicit Portwatch(QObject* parent = nullptr);
    ~Portwatch() override;

    // The window handle is what the Windows detector registers with; unused here.
    bool StartNavprobe(WId window);
    void StopNavprobe();
    bool isDetecting() const;
    // Native messages of the window; none carries device events here.
    bool ForwardEvent(void* message);

signals:
    void deviceAdded(const DeviceDetails& aDevice);
    void deviceRemoved(const DeviceDetails& aDevice);

private slots:
    void onMonitorReadable();

private:
    void enumeratePresent();
    void report(const QString& key, const DeviceDetails& device);
    void forget(const QString& key);

    struct udev* iUdev = nullptr;
    struct udev_monitor* iMonitor = nullptr;
    QSocketNotifier* iNotifier = nullptr;
    // hidraw node (sys path) to the device reported for it.
    QHash<QString, DeviceDetails> iPresent;
    bool iDetecting = false;
};
