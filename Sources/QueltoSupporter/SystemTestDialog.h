#pragma once

#include "Drivewatch/MassStorageInfo.h"
#include "Portwatch/DeviceDetails.h"

#include <QDialog>
#include <QString>

// The system-test harness: emulated watches served from a folder. So far start() connects every
// watch folder of the test folder (a sub-folder whose name begins with "SYSTEST") once; the
// harness's controls and reboot cycle come with the system-test work.
class SystemTestDialog : public QDialog
{
    Q_OBJECT
public:
    SystemTestDialog(const QString& folder, QWidget* parent);
    ~SystemTestDialog() override;

    void start();
    QString getFolder() const;

signals:
    void deviceAdded(const DeviceDetails& aDevice);
    void deviceRemoved(const DeviceDetails& aDevice);
    void storageAdded(const MassStorageInfo& aInfo);
    void storageRemoved(const MassStorageInfo& aInfo);

private:
    QString iFolder;
};
