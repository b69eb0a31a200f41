/*
 * Tracks which /dev/sd* devices are mounted where by rereading a mount table whenever it changes,
 * and reports each volume that appears or disappears. StartMassStorageDetection chooses how
 * changes are noticed: a notifier on a /proc table, a file watcher otherwise. It also opens udev
 * and queues the first scan. rescan compares the new list with the last one and asks udev for
 * serials of new volumes only; StopMassStorageDetection releases all of it.
 */
#include "Drivewatch/Drivewatch.h"

#include "TarrowBase/Logger.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace
{
// The mount table writes space, tab, newline and backslash as "\ooo".
QString decodeField(const QByteArray& aField)
{
    QByteArray out;
    for (int i = 0; i < aField.size(); ++i)
    {
        // Example: "/media/My\040Disk" becomes "/media/My Disk"; a backslash not followed by three
        // octal digits is kept as it is.
        if (aField[i] == '\\' && i + 3 < aField.size())
        {
            bool ok = false;
            const int code = aField.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256)
            {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += aField[i];
    }
    return QString::fromUtf8(out);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The kernel's table has no size: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

Drivewatch::Drivewatch(QObject* parent, const QString& aMountTable) : QObject(parent), iMountTable(aMountTable) {}

Drivewatch::~Drivewatch() { StopMassStorageDetection(); }

QList<MassStorageInfo> Drivewatch::parseMountTable(const QByteArray& aText)
{
    QList<MassStorageInfo> volumes;
    for (const QByteArray& line : aText.split('\n'))
    {
        // simplified() turns tabs and runs of spaces into single spaces, so the first two fields
        // are device and mount point. Empty lines and devices not starting with /dev/sd are
        // skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[0].startsWith("/dev/sd"))
            continue;
        MassStorageInfo info;
        info.device = decodeField(fields[0]);
        info.mountPoint = decodeField(fields[1]);
        volumes << info;
    }
    return volumes;
}

bool Drivewatch::StartMassStorageDetection(WId)
{
    if (iDetecting)
        return true;
    iDetecting = true;
    Logger::LogInformation("Drivewatch::StartMassStorageDetection", iMountTable);
    iUdev = udev_new();
    // A /proc table is watched through its own descriptor, which the notifier needs open until
    // stop; any other file goes to QFileSystemWatcher.
    if (iMountTable.startsWith(QLatin1String("/proc/")))
    {
        iTableFd = ::open(QFile::encodeName(iMountTable).constData(), O_RDONLY | O_CLOEXEC);
        if (iTableFd >= 0)
        {
            // A change of the mount table shows as an exceptional condition on its file.
            iNotifier = new QSocketNotifier(iTableFd, QSocketNotifier::Exception, this);
            connect(iNotifier, &QSocketNotifier::activated, this, &Drivewatch::rescan);
        }
    }
    else
    {
        iWatcher = new QFileSystemWatcher({iMountTable}, this);
        connect(iWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
            // A file replaced whole drops out of the watch: take it again.
            if (!iWatcher->files().contains(iMountTable))
                iWatcher->addPath(iMountTable);
            rescan();
        });
    }
    // The first scan is queued, so it runs from the event loop after this returns; every volume
    // already mounted then arrives as storageAdded.
    QMetaObject::invokeMethod(this, &Drivewatch::rescan, Qt::QueuedConnection);
    // True even when udev or the mount table could not be opened; without udev, serials stay
    // empty.
    return true;
}

void Drivewatch::StopMassStorageDetection()
{
    if (!iDetecting)
        return;
    iDetecting = false;
    delete iNotifier;
    iNotifier = nullptr;
    delete iWatcher;
    iWatcher = nullptr;
    if (iTableFd >= 0)
        ::close(iTableFd);
    iTableFd = -1;
    if (iUdev != nullptr)
        udev_unref(iUdev);
    iUdev = nullptr;
    // Volumes are forgotten without storageRemoved, so a later start reports every mounted volume
    // as added again.
    iVolumes.clear();
    Logger::LogInformation("Drivewatch::StopMassStorageDetection", QString());
}

bool Drivewatch::isDetecting() const { return iDetecting; }
bool Drivewatch::ForwardEvent(void*) { return false; }
QList<MassStorageInfo> Drivewatch::getVolumes() const { return iVolumes; }

QString Drivewatch::serialOf(const QString& device) const
{
    if (iUdev == nullptr)
        return QString();
    // The kernel name is the last part of the path: /dev/sdb1 asks udev for block device sdb1. Any
    // failure gives an empty serial.
    const QByteArray name = device.section(QLatin1Char('/'), -1).toUtf8();
    struct udev_device* block = udev_device_new_from_subsystem_sysname(iUdev, "block", name.constData());
    if (block == nullptr)
        return QString();
    const char* serial = udev_device_get_property_value(block, "ID_SERIAL_SHORT");
    const QString text = QString::fromUtf8(serial != nullptr ? serial : "");
    udev_device_unref(block);
    return text;
}

void Drivewatch::rescan()
{
    if (!iDetecting)
        return;
    // A table that cannot be read parses as empty, and every known volume is then reported
    // removed.
    QList<MassStorageInfo> now = parseMountTable(readAll(iMountTable));
    for (MassStorageInfo& info : now)
    {
        // A volume already known keeps its serial; a new one asks the device database once.
        bool known = false;
        for (const MassStorageInfo& old : qAsConst(iVolumes))
        {
            // Matched on device and mount point together, so a device moved to another mount point
            // asks udev again.
            if (old.device == info.device && old.mountPoint == info.mountPoint)
            {
                info.serial = old.serial;
                known = true;
                break;
            }
        }
        if (!known)
            info.serial = serialOf(info.device);
    }
    const QList<MassStorageInfo> before = iVolumes;
    iVolumes = now;
    // Presence is judged by MassStorageInfo equality. All removals are emitted before any
    // addition, and iVolumes already holds the new list while the signals go out.
    for (const MassStorageInfo& old : before)
    {
        if (!now.contains(old))
        {
            Logger::LogInformation("Drivewatch::storageRemoved", old.mountPoint);
            emit storageRemoved(old);
        }
    }
    for (const MassStorageInfo& info : now)
    {
        if (!before.contains(info))
        {
            Logger::LogInformation("Drivewatch::storageAdded", QStringLiteral("%1 on %2").arg(info.device, info.mountPoint));
            emit storageAdded(info);
        }
    }
}
