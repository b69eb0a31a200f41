/*
 * Emulates watches being plugged in and out for system tests, using the sub-folders of one test
 * folder whose names begin with "SYSTEST". The constructor fills a parentless list window with one
 * unchecked entry per such folder. start() shows the window, starts a tick every TICK_MS and plugs
 * in the watches that have an "autostart" file. A click toggles an entry: checking emits
 * deviceAdded, plus storageAdded when the watch's "MassStorage" folder exists, and unchecking
 * emits the matching removals. Each tick turns a "REBOOT" file into an unplug, followed by a
 * plug-in on the next tick.
 */
#include "SystemTestDialog.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace
{
constexpr unsigned short VENDOR_ID = 0x1390;
constexpr unsigned short PRODUCT_ID = 0x7474;
constexpr unsigned short MUSIC_PRODUCT_ID = 0x7475;
}

SystemTestDialog::SystemTestDialog(const QString& aFolder, QObject* aParent)
    : QObject(aParent), iFolder(aFolder), iList(new QListWidget()), iTimer(new QTimer(this))
{
    const char* const where = "SystemTestDialog::SystemTestDialog";
    iList->setWindowTitle(QStringLiteral("System Test Watches"));
    connect(iList, &QListWidget::itemClicked, this, &SystemTestDialog::onWatchClicked);
    connect(iTimer, &QTimer::timeout, this, &SystemTestDialog::onCheckUpdate);

    Logger::LogInformation(where, QStringLiteral("Populate item list"));
    // Only directories count, in the order the file system gives them (NoSort); the name test is
    // case-sensitive, so "systest1" is skipped.
    const QFileInfoList entries = QDir(iFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries)
    {
        if (!entry.fileName().startsWith(QLatin1String("SYSTEST"), Qt::CaseSensitive))
            continue;
        auto* item = new QListWidgetItem(entry.fileName(), iList);
        // The entry carries only the user-checkable flag; onCheckUpdate later uses the value
        // NoItemFlags to mark a watch between its reboot unplug and its plug-in.
        item->setFlags(Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        Logger::LogInformation(where, QStringLiteral("..ADD %1").arg(entry.fileName()));
    }
}

SystemTestDialog::~SystemTestDialog()
{
    iTimer->stop();
    delete iTimer;
    // Deleted at once: the harness may go after the event loop has ended.
    delete iList;
}

QString SystemTestDialog::getFolder() const { return iFolder; }

QListWidget* SystemTestDialog::watchList() const { return iList; }

QString SystemTestDialog::watchFilePath(const QListWidgetItem* aItem, const QString& aName) const
{
    // Example: folder "/t", entry "SYSTEST2" and name "REBOOT" give "/t/SYSTEST2/REBOOT".
    return iFolder + QLatin1Char('/') + aItem->text() + QLatin1Char('/') + aName;
}

void SystemTestDialog::start()
{
    const char* const where = "SystemTestDialog::start";
    Logger::LogInformation(where, QStringLiteral("Start. %1 watches").arg(iList->count()));
    // With no watches the window stays hidden and no tick runs, so REBOOT files are never looked
    // at.
    if (iList->count() > 0)
    {
        iList->show();
        iTimer->start(TICK_MS);
    }
    for (int row = 0; row < iList->count(); ++row)
    {
        QListWidgetItem* item = iList->item(row);
        if (!QFileInfo::exists(watchFilePath(item, QStringLiteral("autostart"))))
            continue;
        Logger::LogInformation(where, QStringLiteral("AUTOSTART %1").arg(item->text()));
        // Goes through the click slot, so an autostart watch is checked and announced exactly like
        // a clicked one.
        onWatchClicked(item);
    }
}

DeviceDetails SystemTestDialog::deviceOf(const QListWidgetItem* aItem) const
{
    const bool music = QFileInfo::exists(watchFilePath(aItem, QStringLiteral("OSTREL")));
    // The device record carries the entry's folder name and the fixed VENDOR_ID, with
    // MUSIC_PRODUCT_ID when an "OSTREL" file exists and PRODUCT_ID otherwise; the last argument is
    // 0.
    return DeviceDetails(aItem->text().toStdWString(), VENDOR_ID, music ? MUSIC_PRODUCT_ID : PRODUCT_ID, 0);
}

MassStorageInfo SystemTestDialog::storageOf(const QListWidgetItem* aItem) const
{
    // The volume detector's record by meaning: the watch's serial, a device name, the folder.
    MassStorageInfo info;
    info.serial = aItem->text();
    // The device is the test folder's last path element, e.g. "tests" for "/x/tests"; the mount
    // point always ends with a slash.
    info.device = QFileInfo(iFolder).fileName();
    info.mountPoint = watchFilePath(aItem, QStringLiteral("MassStorage")) + QLatin1Char('/');
    return info;
}

bool SystemTestDialog::hasMassStorage(const QListWidgetItem* aItem) const
{
    return QFileInfo(watchFilePath(aItem, QStringLiteral("MassStorage"))).isDir();
}

void SystemTestDialog::onWatchClicked(QListWidgetItem* item)
{
    const char* const where = "SystemTestDialog::onWatchClicked";
    if (item == nullptr)
        return;
    const DeviceDetails device = deviceOf(item);
    const MassStorageInfo storage = storageOf(item);
    // Both records are built before the check state flips, so the same values go out for the add
    // and the remove.
    if (item->checkState() == Qt::Unchecked)
    {
        Logger::LogInformation(where, QStringLiteral("Item %1. ADD").arg(item->text()));
        item->setCheckState(Qt::Checked);
        emit deviceAdded(device);
        if (hasMassStorage(item))
            emit storageAdded(storage);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Item %1. REMOVE").arg(item->text()));
    item->setCheckState(Qt::Unchecked);
    emit deviceRemoved(device);
    if (hasMassStorage(item))
        emit storageRemoved(storage);
}

void SystemTestDialog::onWatchStorageEject(QListWidgetItem* item)
{
    // Ejecting only announces the volume's removal: the entry stays checked and its device stays
    // plugged in.
    if (item == nullptr || !hasMassStorage(item))
        return;
    Logger::LogInformation("SystemTestDialog::onWatchStorageEject", QStringLiteral("Item %1. EJECT").arg(item->text()));
    emit storageRemoved(storageOf(item));
}

void SystemTestDialog::onCheckUpdate()
{
    const char* const where = "SystemTestDialog::onCheckUpdate";
    for (int row = 0; row < iList->count(); ++row)
    {
        QListWidgetItem* item = iList->item(row);
        const QString reboot = watchFilePath(item, QStringLiteral("REBOOT"));
        // First half of a reboot: a checked watch with a REBOOT file is unplugged by the click
        // slot, marked with NoItemFlags, and its file removed so the next tick does not unplug it
        // again.
        if (item->checkState() == Qt::Checked && QFileInfo::exists(reboot))
        {
            Logger::LogInformation(where, QStringLiteral("REBOOT %1").arg(item->text()));
            onWatchClicked(item);
            item->setFlags(Qt::NoItemFlags);
            QFile::remove(reboot);
        }
        else if (item->checkState() == Qt::Unchecked && item->flags() == Qt::NoItemFlags)
        {
            // Second half, one tick later: only entries marked NoItemFlags above match, so a watch
            // the tester unchecked by hand is not plugged in again; its checkable flag is
            // restored.
            Logger::LogInformation(where, QStringLiteral("CONNECT after REBOOT %1").arg(item->text()));
            onWatchClicked(item);
            item->setFlags(Qt::ItemIsUserCheckable);
        }
    }
}
