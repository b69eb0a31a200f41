// The tray controller and the services around it: the configuration service (contactConfigService,
// onConfigServiceReply, onConfigServiceUploadError), internet reachability (lookUpPingHost,
// onGotPingHost, createNetwatch, onInternetConnectionStatus, onOnlineStateChanged,
// onStartMainDialog, onUnhide), the program update (onTarrowUpdateRequired, onTarrowNotCompatible,
// onTarrowUpdateDownloaded, onTarrowUpdateDownloadFailed, HandleStridelyUpdate with row U1,
// onInstallTarrowUpdate).
#include "MainWindow.h"

#include "SubmitCrashDialog.h"
#include "TarrowUpdateUI.h"
#include "WatchMainWindow.h"

#include "Netwatch/Netwatch.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowServices/TarrowUpdateHandler.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMessageBox>

namespace
{
const QString ENVIRONMENT = QStringLiteral("Environment");
constexpr int PING_PERIOD_MS = 15000;
constexpr int PING_TIMEOUT_MS = 10000;
// Pinged when the ping host has no IPv4 address.
const QString FALLBACK_PING_HOST = QStringLiteral("8.8.8.8");

// A watch in any other state is in the middle of something the update window would cut short.
bool freeForUpdate(WatchState aState)
{
    return aState == WatchState::Created || aState == WatchState::DeviceInfo || aState == WatchState::Charging;
}
}

// The configuration service.

void MainWindow::contactConfigService(const QString& url)
{
    Logger::LogInformation("MainWindow::contactConfigService", QStringLiteral("Get config: %1").arg(url));
    iConfigService->getConfiguration(url);
    setSysTrayStatus(tr("Contacting our servers"));
}

void MainWindow::onConfigServiceReply(bool aOk)
{
    const char* const where = "MainWindow::onConfigServiceReply";
    Logger::LogInformation(
        where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (!aOk)
    {
        // The service that answered is the one that was asked.
        auto* service = qobject_cast<ConfigService*>(sender());
        if (service == nullptr)
            service = iConfigService;
        Logger::LogError(0, where,
                         QStringLiteral("Failed to init ConfigService from: %1")
                             .arg(service != nullptr ? service->getConfigUrl() : QString()));
        setSysTrayStatus(service != nullptr && service->configServiceUnavailable()
                             ? tr("Configuration service temporarily unavailable")
                             : tr("We couldn't find our own configuration file"));
        SetTrayIconImage(TRAY_ALERT);
        for (auto watch = iWatches.constBegin(); watch != iWatches.constEnd(); ++watch)
        {
            if (watch->iSessionState != WatchState::DeviceInfo)
                continue;
            const QString muid = muidOf(watch.key());
            if (watch->iWatchWindow == nullptr)
            {
                Logger::LogInformation(where,
                                       QStringLiteral("%1: Was waiting on tarrow check, but no window").arg(muid));
                continue;
            }
            Logger::LogInformation(where,
                                   QStringLiteral("%1: Was waiting on tarrow check => can't continue").arg(muid));
            watch->iWatchWindow->setToConfigProblemMode(service);
        }
        return;
    }

    setSysTrayStatus(QString());
    if (!iWaitForWatch && iTarrowUpdateHandler != nullptr)
        iTarrowUpdateHandler->checkUpdate();
    if (iConfigReplied)
    {
        Logger::LogInformation(where, QStringLiteral("Not initial config => done"));
        return;
    }
    iConfigReplied = true;

    // The work that waits until the program knows its servers, once per start.
    if (iSubmitCrashDialog != nullptr && iSubmitCrashDialog->hasReports())
    {
        if (SystemConfig::IsCrashReportingEnabled())
        {
            Logger::LogInformation(where, QStringLiteral("Show crash report dialog"));
            iSubmitCrashDialog->show();
        }
        else
        {
            deleteCrashReports(iSubmitCrashDialog->getFiles());
        }
    }
    if (iRetryExporter != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("Start RetryExporter"));
        iRetryExporter->start(iConfigService);
    }
    if (iUploader != nullptr && iPendingUploadsStore != nullptr)
    {
        iPendingUploadsStore->reload();
        createRetryUploaders();
    }
}

void MainWindow::onConfigServiceUploadError(const QString& aError)
{
    Logger::LogInformation("MainWindow::onConfigServiceUploadError", QStringLiteral("Error %1").arg(aError));
    setSysTrayStatus(tr("Contacting our servers"));
}

// Internet reachability.

void MainWindow::lookUpPingHost()
{
    QString host;
    if (!TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), host))
        host = SystemConfig::GetDefaultPingHost();
    if (host.isEmpty())
    {
        Logger::LogInformation("MainWindow::Start", QStringLiteral("No ping host => no internet detection"));
        return;
    }
    Logger::LogInformation("MainWindow::Start", QStringLiteral("Look up ping host: %1").arg(host));
    QHostInfo::lookupHost(host, this, &MainWindow::onGotPingHost);
}

void MainWindow::onGotPingHost(const QHostInfo& aInfo)
{
    const QList<QHostAddress> addresses = aInfo.addresses();
    for (const QHostAddress& address : addresses)
    {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        iPingHost = address.toString();
        Logger::LogInformation("MainWindow::onGotPingHost",
                               QStringLiteral("Got %1 addresses. Using %2").arg(addresses.size()).arg(iPingHost));
        break;
    }
    if (iPingHost.isEmpty())
        iPingHost = FALLBACK_PING_HOST;
    createNetwatch();
}

void MainWindow::createNetwatch()
{
    if (iNetwatch != nullptr)
    {
        QObject::disconnect(iNetwatch, nullptr, nullptr, nullptr);
        iNetwatch->StopDetection();
        iNetwatch->deleteLater();
        iNetwatch = nullptr;
    }
    const int period = readMilliseconds(QStringLiteral("PingMSec"), PING_PERIOD_MS);
    const int timeout = readMilliseconds(QStringLiteral("PingTimeoutMSec"), PING_TIMEOUT_MS);
    iNetwatch = new Netwatch(this, iPingHost.toStdString(), period, timeout);
    iNetwatch->setPort(quint16(SystemConfig::GetPingPort()));
    connect(iNetwatch, &Netwatch::onlineStateChanged, this, &MainWindow::onOnlineStateChanged);
    if (iSupporterManager != nullptr)
        iSupporterManager->TestInternetConnection();
}

int MainWindow::readMilliseconds(const QString& key, int fallback)
{
    QString text;
    if (!TarrowIni::GetKeyValue(ENVIRONMENT, key, text))
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

void MainWindow::onInternetConnectionStatus(int aStatus)
{
    const char* const where = "MainWindow::onInternetConnectionStatus";
    Logger::LogInformation(where, QStringLiteral("%1 and error code=%2")
                                      .arg(iOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"))
                                      .arg(aStatus));
    if (iOnline && aStatus != 0)
    {
        Logger::LogInformation(where, QStringLiteral("ONLINE => OFFLINE"));
        onOnlineStateChanged(false);
    }
    else if (!iOnline && aStatus == 0)
    {
        Logger::LogInformation(where, QStringLiteral("OFFLINE => ONLINE"));
        onOnlineStateChanged(true);
    }
}

void MainWindow::onOnlineStateChanged(bool aOnline)
{
    Logger::LogInformation("MainWindow::onOnlineStateChanged",
                           aOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    const bool wasOnline = iOnline;
    iOnline = aOnline;
    if (aOnline)
    {
        if (!wasOnline)
            SetTrayIconImage(TRAY_IDLE);
        if (iNetwatch != nullptr)
            iNetwatch->StopDetection();
        return;
    }
    // Only an offline controller watches for the internet coming back.
    SetTrayIconImage(TRAY_OFFLINE);
    if (iNetwatch != nullptr)
        iNetwatch->StartDetection(long(winId()));
}

void MainWindow::onStartMainDialog() { onUnhide(); }

void MainWindow::onUnhide()
{
    Logger::LogEntry("MainWindow::onUnhide");
    if (iTrayIcon != nullptr && !iTrayIcon->isVisible())
        iTrayIcon->show();
}

// The program update.

void MainWindow::onTarrowUpdateRequired(ConfigService* aConfigService)
{
    Logger::LogInformation("MainWindow::onTarrowUpdateRequired", QStringLiteral("Tarrow must updated"));
    SetTrayIconImage(TRAY_TRANSFER);
    // Between a Stop and the next Start there is nothing to update with.
    if (iConfigService == nullptr || iTarrowUpdateHandler == nullptr)
        return;
    // The configuration that demands the update becomes the program's.
    iConfigService->replaceWith(aConfigService);
    iTarrowUpdateHandler->checkUpdate();
    // Finds the check running and waits for its result.
    iTarrowUpdateHandler->updateRequired(iConfigService->getConfigValue(QString::fromLatin1(CSKey::minimum_tarrow)));
}

void MainWindow::onTarrowNotCompatible(const QString& aMinimum)
{
    Logger::LogInformation("MainWindow::onTarrowNotCompatible",
                           QStringLiteral("Need at least %1 version. EXIT").arg(aMinimum));
    // A check that ends the same way while the box is open (a watch plugged in meanwhile) adds
    // no second box: closing this one ends the program.
    if (iVersionIssueShown)
        return;
    iVersionIssueShown = true;
    QMessageBox::information(this, tr("Stridely Desk version issue"),
                             tr("The Stridely Desk version must be at least %1 for the current configuration. "
                                "However, there was an error getting the latest version.\n\n"
                                "Stridely Desk will now exit.")
                                 .arg(aMinimum),
                             QMessageBox::Ok);
    iVersionIssueShown = false;
    QCoreApplication::quit();
}

void MainWindow::onTarrowUpdateDownloaded()
{
    Logger::LogInformation("MainWindow::onTarrowUpdateDownloaded", QStringLiteral("Tarrow update downloaded"));
    iUpdateDownloaded = true;
    HandleStridelyUpdate();
}

// The handler reports a failed download as not compatible; nothing sends this.
void MainWindow::onTarrowUpdateDownloadFailed(const QString& aError)
{
    Logger::LogInformation("MainWindow::onTarrowUpdateDownloadFailed",
                           QStringLiteral("Failed to download update: %1").arg(aError));
}

// Runs again each time a watch turns to charging, until no watch is busy.
void MainWindow::HandleStridelyUpdate()
{
    const char* const where = "MainWindow::HandleStridelyUpdate";
    Logger::LogEntry(where);
    if (!iUpdateDownloaded)
        return;
    bool delay = false;
    for (auto watch = iWatches.constBegin(); watch != iWatches.constEnd(); ++watch)
    {
        Logger::LogInformation(where, QString::number(int(watch->iSessionState)));
        if (freeForUpdate(watch->iSessionState))
            continue;
        Logger::LogInformation(where, QStringLiteral("%1: Not at charging => delay update").arg(muidOf(watch.key())));
        delay = true;
    }
    if (delay)
        return;

    SetTrayIconImage(TRAY_IDLE);
    const QList<SessionID> ids = iWatches.keys();
    for (const SessionID& id : ids)
    {
        Logger::LogInformation(where, QStringLiteral("%1: Close for update").arg(muidOf(id)));
        closeWatchMainWindow(id);
    }
    if (iTarrowUpdateUI == nullptr)
    {
        // Made once and kept for the run: a later call shows it again without a second row.
        iTarrowUpdateUI = new TarrowUpdateUI(nullptr);
        iTarrowUpdateUI->installEventFilter(this);
        link("U1", iTarrowUpdateUI, &TarrowUpdateUI::installApplication, this, &MainWindow::onInstallTarrowUpdate);
    }
    bringForward(iTarrowUpdateUI);
    if (SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-TARROW")))
        iTarrowUpdateUI->onUpdateStridel();
}

void MainWindow::onInstallTarrowUpdate()
{
    Logger::LogInformation("MainWindow::onInstallTarrowUpdate", QStringLiteral("Check install update"));
    // Nothing started: the program runs on, the update window stays open for QUIT.
    if (iTarrowUpdateHandler == nullptr || !iTarrowUpdateHandler->installUpdate())
        return;
    // The installer runs on its own and replaces this program.
    iExiting = true;
    stopAndExit();
}
