/*
 * Reports arrival and removal of USB HID devices with vendor VENDOR_ID on Linux. Starting
 * detection opens a libudev netlink monitor on the hidraw subsystem, read through a
 * QSocketNotifier in the event loop, and then lists the devices already present through hidapi.
 * Both paths key a device by its hidraw node's sys path in iPresent. report and forget consult
 * that map, so a device seen by both paths is announced once and only known devices are announced
 * as removed. Signals are queued to the event loop. Stopping releases udev and empties the map
 * without announcing removals.
 */
#include "Portwatch/Portwatch.h"

#include "TarrowBase/Logger.h"

#include <QSocketNotifier>

#include <hidapi.h>
#include <libudev.h>

namespace
{
// Parses a sysfs hex attribute, for example "1a2b" gives 0x1a2b. A missing or unparsable value
// gives 0.
unsigned short hexAttribute(struct udev_device* device, const char* name)
{
    const char* text = udev_device_get_sysattr_value(device, name);
    return text != nullptr ? static_cast<unsigned short>(QByteArray(text).toUShort(nullptr, 16)) : 0;
}

// The USB device above a hidraw node, as the detectors describe it; vendor 0 when there is none.
DeviceDetails detailsOf(struct udev_device* hidraw)
{
    // The usb_device ancestor carries the serial, vendor and product. libudev ties the parent's
    // lifetime to the child, so it is not unreferenced here.
    struct udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (usb == nullptr)
        return DeviceDetails();
    const char* serial = udev_device_get_sysattr_value(usb, "serial");
    // A missing serial gives an empty serial number, which report then ignores.
    return DeviceDetails(QString::fromUtf8(serial != nullptr ? serial : "").toStdWString(), hexAttribute(usb, "idVendor"),
                         hexAttribute(usb, "idProduct"));
}
}

Portwatch::Portwatch(QObject* parent) : QObject(parent) {}

Portwatch::~Portwatch() { StopNavprobe(); }

// Returns true even when udev cannot be opened; only the devices present at start are then
// reported. A second start while detecting changes nothing.
bool Portwatch::StartNavprobe(WId)
{
    if (iDetecting)
        return true;
    iDetecting = true;
    Logger::LogInformation("Portwatch::StartNavprobe", QString());
    iUdev = udev_new();
    if (iUdev != nullptr)
    {
        iMonitor = udev_monitor_new_from_netlink(iUdev, "udev");
        if (iMonitor != nullptr && udev_monitor_filter_add_match_subsystem_devtype(iMonitor, "hidraw", nullptr) >= 0
            && udev_monitor_enable_receiving(iMonitor) >= 0)
        {
            // The notifier watches the monitor's descriptor and calls onMonitorReadable on each
            // event.
            iNotifier = new QSocketNotifier(udev_monitor_get_fd(iMonitor), QSocketNotifier::Read, this);
            connect(iNotifier, &QSocketNotifier::activated, this, &Portwatch::onMonitorReadable);
        }
        else
        {
            Logger::LogWarning("Portwatch::StartNavprobe", QStringLiteral("No device events; present devices only"));
        }
    }
    // Listed after the monitor is on, so that nothing plugged in meanwhile is missed.
    enumeratePresent();
    return true;
}

void Portwatch::StopNavprobe()
{
    if (!iDetecting)
        return;
    iDetecting = false;
    // The notifier goes before the monitor is unreferenced, so it never watches a closed
    // descriptor.
    delete iNotifier;
    iNotifier = nullptr;
    if (iMonitor != nullptr)
        udev_monitor_unref(iMonitor);
    iMonitor = nullptr;
    if (iUdev != nullptr)
        udev_unref(iUdev);
    iUdev = nullptr;
    // No deviceRemoved is emitted for the cleared devices, and a later start reports them as added
    // again.
    iPresent.clear();
    Logger::LogInformation("Portwatch::StopNavprobe", QString());
}

bool Portwatch::isDetecting() const { return iDetecting; }
// Returns false: no native message is consumed here.
bool Portwatch::ForwardEvent(void*) { return false; }

void Portwatch::enumeratePresent()
{
    // A product id of 0 matches every product of the vendor.
    struct hid_device_info* all = hid_enumerate(VENDOR_ID, 0);
    for (struct hid_device_info* info = all; info != nullptr; info = info->next)
    {
        const DeviceDetails device(info->serial_number != nullptr ? std::wstring(info->serial_number) : std::wstring(),
                                   info->vendor_id, info->product_id);
        // hidapi's path is the hidraw node; udev names the same node by its sys path.
        QString key = QString::fromUtf8(info->path);
        if (iUdev != nullptr)
        {
            // For example the path "/dev/hidraw3" gives the sysname "hidraw3" and then its sys
            // path, the same key the monitor's events carry, so a later remove event finds it. If
            // the lookup fails the key stays the /dev path, which no event will match.
            struct udev_device* node = udev_device_new_from_subsystem_sysname(
                iUdev, "hidraw", QString::fromUtf8(info->path).section(QLatin1Char('/'), -1).toUtf8().constData());
            if (node != nullptr)
            {
                key = QString::fromUtf8(udev_device_get_syspath(node));
                udev_device_unref(node);
            }
        }
        report(key, device);
    }
    hid_free_enumeration(all);
}

void Portwatch::onMonitorReadable()
{
    // Takes one pending device event per wake of the notifier.
    struct udev_device* event = udev_monitor_receive_device(iMonitor);
    if (event == nullptr)
        return;
    // A null action reads as empty. Actions other than "add" and "remove" are ignored.
    const QByteArray action(udev_device_get_action(event) != nullptr ? udev_device_get_action(event) : "");
    const QString key = QString::fromUtf8(udev_device_get_syspath(event));
    if (action == "add")
    {
        const DeviceDetails device = detailsOf(event);
        // The monitor filters by subsystem only, so the vendor is checked here. A node with no USB
        // ancestor has vendor 0 and is skipped.
        if (device.vendorId == VENDOR_ID)
            report(key, device);
    }
    else if (action == "remove")
    {
        // No vendor check is needed: only keys already in iPresent are forgotten.
        forget(key);
    }
    udev_device_unref(event);
}

void Portwatch::report(const QString& key, const DeviceDetails& device)
{
    // A device without a serial never enters the map, so it is never reported as added or as
    // removed.
    if (iPresent.contains(key) || device.serialNumber.empty())
        return;
    iPresent.insert(key, device);
    Logger::LogInformation("Portwatch::deviceAdded",
                           QStringLiteral("%1 %2:%3").arg(QString::fromStdWString(device.serialNumber))
                               .arg(device.vendorId, 4, 16, QLatin1Char('0')).arg(device.productId, 4, 16, QLatin1Char('0')));
    // Queued: the receivers connect after starting detection and must not be re-entered.
    QMetaObject::invokeMethod(this, [this, device] { emit deviceAdded(device); }, Qt::QueuedConnection);
}

void Portwatch::forget(const QString& key)
{
    const auto found = iPresent.find(key);
    if (found == iPresent.end())
        return;
    // Copied before the erase because the queued lambda captures it by value.
    const DeviceDetails device = *found;
    iPresent.erase(found);
    Logger::LogInformation("Portwatch::deviceRemoved", QString::fromStdWString(device.serialNumber));
    QMetaObject::invokeMethod(this, [this, device] { emit deviceRemoved(device); }, Qt::QueuedConnection);
}
