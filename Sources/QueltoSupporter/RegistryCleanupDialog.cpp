/*
 * A non-modal, always-on-top dialog that offers a registry clean-up when too many device keys have
 * piled up, and runs the configured clean-up program as a child process. isCleanupNeeded counts
 * the sub-groups under each product's device key and compares the total with a limit from the
 * preferences. The buttons only hide the dialog and emit registryCleanup or cancel; the owner then
 * calls runCleanupProgram. iCleanup is the only shared state: it is non-null while a process runs,
 * and onCleanupEnded clears it before cleanupFinished is emitted.
 */
#include "RegistryCleanupDialog.h"

#include "ui_RegistryCleanupDialog.h"

#include "TarrowBase/IniFile.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QProcess>
#include <QSettings>

// The order only decides where isCleanupNeeded stops early: it returns at the first product whose
// keys push the total over the limit.
QList<quint16> RegistryCleanupDialog::productIds() { return {0x7474, 0x7475, 0x7476, 0x7477, 0x7480}; }

// Each id is written as four zero-padded lowercase hex digits, so an id of 0xA1 would give
// "PID_00a1".
QString RegistryCleanupDialog::deviceKey(quint16 productId)
{
    // The registry's backslashes are QSettings' slashes: one group below the other.
    return QStringLiteral("HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/USB/VID_%1&PID_%2")
        .arg(VENDOR_ID, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

RegistryCleanupDialog::RegistryCleanupDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      iUi(new Ui::RegistryCleanupDialog)
{
    // setupUi creates the buttons, so it must run before they are connected.
    iUi->setupUi(this);
    // Non-modal, so the main window keeps taking input while the offer is shown.
    setModal(false);
    connect(iUi->pushButtonOk, &QPushButton::clicked, this, &RegistryCleanupDialog::onCleanup);
    connect(iUi->pushButtonCancel, &QPushButton::clicked, this, &RegistryCleanupDialog::onCancel);
}

RegistryCleanupDialog::~RegistryCleanupDialog()
{
    // The running QProcess is a child that is destroyed with this dialog, so its signals are cut
    // first and cannot call back into a dialog being torn down.
    if (iCleanup != nullptr)
        iCleanup->disconnect(this);
    delete iUi;
}

bool RegistryCleanupDialog::isCleanupNeeded(const IniFile& preferences) const
{
    // No new offer while a clean-up still runs.
    if (isCleanupRunning())
        return false;
    quint32 limit = DEFAULT_LIMIT;
    QString text;
    // toInt gives 0 for text that is no number, which switches the check off below.
    if (preferences.GetKeyValue(QStringLiteral("Notifications"), QStringLiteral("AlertInstalledLimit"), text))
        limit = static_cast<quint32>(text.toInt(nullptr, 10));
    if (limit == 0)
        return false;
    QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
    quint32 total = 0;
    for (const quint16 productId : productIds())
    {
        // Each child group under a product's key is one device seen; with no such key the count is
        // 0.
        registry.beginGroup(deviceKey(productId));
        total += static_cast<quint32>(registry.childGroups().size());
        registry.endGroup();
        // The comparison is strict: with limit 50, counts of 30 and 25 give 55 after the second
        // product and return true, while a total of exactly 50 does not.
        if (total > limit)
            return true;
    }
    return false;
}

void RegistryCleanupDialog::runCleanupProgram()
{
    const char* const where = "RegistryCleanupDialog::runCleanupProgram";
    if (isCleanupRunning())
    {
        Logger::LogInformation(where, QStringLiteral("The clean-up program still runs"));
        return;
    }
    const QString program = SystemConfig::GetRegistryCleanupExePath();
    // Queued, so with no program configured cleanupFinished still arrives after this call returns,
    // as it would after a real run.
    if (program.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("No clean-up program configured"));
        QMetaObject::invokeMethod(this, &RegistryCleanupDialog::cleanupFinished, Qt::QueuedConnection);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Run %1").arg(program));
    // iCleanup is set before start, so isCleanupRunning is already true while the process starts.
    iCleanup = new QProcess(this);
    // The child's output goes straight to this process's stdout and stderr, so nothing needs to
    // read it.
    iCleanup->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(iCleanup, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &RegistryCleanupDialog::onCleanupEnded);
    // After FailedToStart, QProcess sends no finished signal, so only that error ends the run
    // here; crashes still arrive through finished.
    connect(iCleanup, &QProcess::errorOccurred, this, [this](QProcess::ProcessError aError) {
        if (aError == QProcess::FailedToStart)
            onCleanupEnded();
    });
    // The program itself, no shell between: its path is never read as a command line.
    iCleanup->start(program, QStringList());
}

bool RegistryCleanupDialog::isCleanupRunning() const { return iCleanup != nullptr; }

void RegistryCleanupDialog::onCleanupEnded()
{
    QProcess* cleanup = iCleanup;
    if (cleanup == nullptr)
        return;
    // Clearing and disconnecting first makes a second end report a no-op and lets a
    // cleanupFinished slot start a new run.
    iCleanup = nullptr;
    cleanup->disconnect(this);
    if (cleanup->error() == QProcess::FailedToStart)
        Logger::LogWarning("RegistryCleanupDialog::runCleanupProgram",
                           QStringLiteral("Could not start: %1").arg(cleanup->errorString()));
    else
        Logger::LogInformation("RegistryCleanupDialog::runCleanupProgram",
                               QStringLiteral("Ended with %1").arg(cleanup->exitCode()));
    // deleteLater, because this may run inside one of the process's own signals.
    cleanup->deleteLater();
    emit cleanupFinished();
}

void RegistryCleanupDialog::onCancel()
{
    // Hidden before the signal, so a slot may show the dialog again.
    hide();
    emit cancel();
}

void RegistryCleanupDialog::onCleanup()
{
    hide();
    emit registryCleanup();
}

void RegistryCleanupDialog::closeEvent(QCloseEvent* event)
{
    // Inside closeEvent the dialog is still visible, so only a close of a shown dialog counts as
    // cancel.
    event->accept();
    if (isVisible())
        emit cancel();
}
