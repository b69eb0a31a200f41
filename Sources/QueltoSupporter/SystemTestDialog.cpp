#include "SystemTestDialog.h"

#include "TarrowBase/Logger.h"

#include <QDir>

SystemTestDialog::SystemTestDialog(const QString& folder, QWidget* parent) : QDialog(parent), iFolder(folder) {}

SystemTestDialog::~SystemTestDialog() = default;

QString SystemTestDialog::getFolder() const { return iFolder; }

void SystemTestDialog::start()
{
    const QStringList watches =
        QDir(iFolder).entryList({QStringLiteral("SYSTEST*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& serial : watches)
    {
        Logger::LogInformation("SystemTestDialog::start", QStringLiteral("Connect %1").arg(serial));
        // The product id of the first model tried; the last field is 0 for the harness.
        emit deviceAdded(DeviceDetails(serial.toStdWString(), 0x1390, 0x7474, 0));
    }
}
