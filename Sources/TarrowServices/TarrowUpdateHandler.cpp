/*
 * Drives the check, download and install sequence. checkUpdate reads the configured minimum and
 * starts the checker. Its result is stored in iLastResult and passed to startTarrowDownload, which
 * either starts the updater or falls back to the minimum-version test. iInfoReceived, iDownloading
 * and iDownloaded carry the state between these steps, and installUpdate needs a finished
 * download. Once received, a result is reused: later calls to updateRequired download from it
 * without a new check.
 */
#include "TarrowServices/TarrowUpdateHandler.h"

#include "DesktopOpener/DesktopOpener.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/VersionChecker.h"
#include "TarrowServices/TarrowUpdater.h"

// Built here as children, so the checker and the updater go when the handler goes.
TarrowUpdateHandler::TarrowUpdateHandler(ConfigService* aConfigService, QObject* parent)
    : QObject(parent),
      iConfigService(aConfigService),
      iChecker(new TarrowUpdateChecker(this)),
      iUpdater(new TarrowUpdater(this))
{
    connect(iChecker, &TarrowUpdateChecker::tarrowUpdateCheck, this, &TarrowUpdateHandler::onTarrowUpdateInfo);
    connect(iChecker, &TarrowUpdateChecker::uploadError, this, &TarrowUpdateHandler::onTarrowUpdateCheckError);
    connect(iUpdater, &TarrowUpdater::updateDownloaded, this, &TarrowUpdateHandler::onTarrowUpdateDownloaded);
    connect(iUpdater, &TarrowUpdater::updateDownloadFailed, this, &TarrowUpdateHandler::onTarrowUpdateDownloadFailed);
}

TarrowUpdateHandler::~TarrowUpdateHandler()
{
    // The children go with the handler, a running request with them; nothing reaches a half-gone
    // handler meanwhile.
    disconnect(iChecker, nullptr, nullptr, nullptr);
    disconnect(iUpdater, nullptr, nullptr, nullptr);
}

void TarrowUpdateHandler::checkUpdate()
{
    Logger::LogInformation("TarrowUpdateHandler::checkUpdate", QStringLiteral("Start checking for update"));
    // Read afresh for each check; a missing service leaves the minimum empty.
    iMinimumVersion = iConfigService ? iConfigService->getConfigValue(QString::fromLatin1(CSKey::minimum_tarrow))
                                     : QString();
    // When a check is already running the checker refuses this call, but the minimum read above
    // has already replaced the old one.
    iChecker->checkTarrowUpdate(iConfigService.data());
}

void TarrowUpdateHandler::updateRequired(QString aMinimum)
{
    // The given minimum holds until the next checkUpdate reads the configured one.
    iMinimumVersion = aMinimum;
    const QString url = iConfigService ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::tarrow_software))
                                       : QString();
    Logger::LogInformation("TarrowUpdateHandler::updateRequired",
                           QStringLiteral("Tarrow needs updated to at least %1 from url: %2").arg(aMinimum, url));
    // With no result stored yet this starts a check instead, and that check's checkUpdate replaces
    // aMinimum with the configured minimum.
    startTarrowDownload();
}

bool TarrowUpdateHandler::installUpdate()
{
    const char* where = "TarrowUpdateHandler::installUpdate";
    if (!iDownloaded)
    {
        Logger::LogInformation(where, QStringLiteral("Update not downloaded"));
        return false;
    }
    Logger::LogInformation(where, QStringLiteral("Start installer"));
    // One attempt per download: a failed start is not repeated on the same file.
    iDownloaded = false;
    return iUpdater->installUpdate();
}

// iDownloaded stays true until installUpdate is called, so a ready download keeps the handler
// busy.
bool TarrowUpdateHandler::isBusy() const { return iChecker->isChecking() || iDownloading || iDownloaded; }

void TarrowUpdateHandler::setDesktopOpener(std::unique_ptr<DesktopOpener> aOpener)
{
    iUpdater->setDesktopOpener(std::move(aOpener));
}

void TarrowUpdateHandler::onTarrowUpdateInfo(TarrowUpdateChecker::UpdateInfo aInfo)
{
    Logger::LogInformation("TarrowUpdateHandler::onTarrowUpdateInfo",
                           QStringLiteral("Got update info: %1 available %2 latest %3")
                               .arg(aInfo.checkSucceeded ? QStringLiteral("OK") : QStringLiteral("ERROR"))
                               .arg(aInfo.updateAvailable ? 1 : 0)
                               .arg(aInfo.latestVersion));
    // Failed results are stored too; startTarrowDownload looks at checkSucceeded before trying any
    // download.
    iLastResult = aInfo;
    iInfoReceived = true;
    startTarrowDownload();
}

void TarrowUpdateHandler::onTarrowUpdateCheckError(QString errorStr)
{
    // The failed result that follows drives the handler.
    Logger::LogInformation("TarrowUpdateHandler::onTarrowUpdateCheckError",
                           QStringLiteral("Failed to get updateInfo: %1").arg(errorStr));
}

void TarrowUpdateHandler::onTarrowUpdateDownloaded()
{
    // Both flags change before the emit, so a slot that calls isBusy or installUpdate sees the
    // download as finished and ready.
    iDownloading = false;
    iDownloaded = true;
    emit tarrowUpdateDownloaded();
}

void TarrowUpdateHandler::onTarrowUpdateDownloadFailed(QString aError)
{
    Logger::LogInformation("TarrowUpdateHandler::onTarrowUpdateDownloadFailed",
                           QStringLiteral("Failed to download update: %1").arg(aError));
    iDownloading = false;
    // The failure is reported through tarrowNotCompatible with the latest version found.
    // iDownloaded stays false, so installUpdate refuses.
    emit tarrowNotCompatible(iLastResult.latestVersion);
}

bool TarrowUpdateHandler::ensureTarrowCompatible()
{
    const char* where = "TarrowUpdateHandler::ensureTarrowCompatible";
    Logger::LogInformation(where, QStringLiteral("Check against miniumum %1").arg(iMinimumVersion));
    // The running version comes from the last result, which the checker fills even when the check
    // failed.
    if (VersionChecker::isOlder(iLastResult.currentVersion, iMinimumVersion))
    {
        emit tarrowNotCompatible(iMinimumVersion);
        return false;
    }
    Logger::LogInformation(where, QStringLiteral("Tarrow compatible with minium version"));
    emit tarrowCompatible();
    return true;
}

bool TarrowUpdateHandler::startTarrowDownload()
{
    const char* where = "TarrowUpdateHandler::startTarrowDownload";
    // The order matters: a running check is waited for, a missing result starts one, and only a
    // stored result reaches the download decision.
    if (iChecker->isChecking())
    {
        Logger::LogInformation(where, QStringLiteral("Still waiting on update info"));
        return false;
    }
    if (!iInfoReceived)
    {
        checkUpdate();
        return false;
    }
    // The running download answers for this request too; a second one would answer twice.
    if (iDownloading)
    {
        Logger::LogInformation(where, QStringLiteral("Download already running"));
        return false;
    }
    if (!iLastResult.checkSucceeded)
    {
        Logger::LogInformation(where, QStringLiteral("Failed to get update info"));
        ensureTarrowCompatible();
        iDownloading = false;
        return false;
    }
    if (!iLastResult.updateAvailable)
    {
        Logger::LogInformation(where, QStringLiteral("No update available"));
        ensureTarrowCompatible();
        iDownloading = false;
        return false;
    }
    Logger::LogInformation(where, QStringLiteral("Start download"));
    // value(0) gives an empty address for an empty list; the updater refuses it, and the minimum
    // test below runs.
    const QString url = iLastResult.downloadUrls.value(0);
    // A refused address returns false with no signal from the updater, so the compatibility signal
    // has to come from here.
    iDownloading = iUpdater->downloadUpdate(iConfigService.data(), url);
    if (!iDownloading)
        ensureTarrowCompatible();
    return iDownloading;
}
