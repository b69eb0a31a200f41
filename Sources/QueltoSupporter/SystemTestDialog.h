#pragma once

#include "Drivewatch/MassStorageInfo.h"
#include "Portwatch/DeviceDetails.h"

#include <QObject>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QTimer;

// The system-test harness: plugs emulated watches (the "SYSTEST…" sub-folders of a test folder)
// in and out like the USB and mass-storage detectors do. A small list window shows them; an
// entry's check box says whether its watch is plugged in. Marker files in a watch's folder:
// "autostart" (plug in at start), "OSTREL" (a music watch), "REBOOT" (written by the emulated
// watch when it reboots: the harness unplugs it and plugs it in again a tick later) and the
// folder "MassStorage" (its volume).
class SystemTestDialog : public QObject
{
    Q_OBJECT
public:
    static constexpr int TICK_MS = 5000;

    SystemTestDialog(const QString& aFolder, QObject* aParent);
    ~SystemTestDialog() override;

    void start();
    QString getFolder() const;
    // The list window; tests click its entries.
    QListWidget* watchList() const;
    QString watchFilePath(const QListWidgetItem* aItem, const QString& aName) const;

signals:
    void deviceAdded(const DeviceDetails& aDevice);
    void deviceRemoved(const DeviceDetails& aDevice);
    void storageAdded(const MassStorageInfo& aMassStorage);
    void storageRemoved(const MassStorageInfo& aMassStorage);

public slots:
    void onWatchClicked(QListWidgetItem* item);
    void onWatchStorageEject(QListWidgetItem* item);
    void onCheckUpdate();

private:
    DeviceDetails deviceOf(const QListWidgetItem* aItem) const;
    MassStorageInfo storageOf(const QListWidgetItem* aItem) const;
    bool hasMassStorage(const QListWidgetItem* aItem) const;

    QString iFolder;
    QListWidget* iList;
    QTimer* iTimer;
};
