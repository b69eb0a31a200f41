/*
 * Downloads one installer and starts it. downloadUpdate checks the text after the address's last
 * slash, and the address's scheme, host and port against the service address. It then starts a
 * download-and-save request into the downloads folder. onDownloadResult records the saved path,
 * and installUpdate hands that file to the desktop opener. iConfigService is set by each
 * downloadUpdate and read by isOnUpdateService.
 */
#include "TarrowServices/TarrowUpdater.h"

#include "DesktopOpener/DesktopOpener.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace
{
int defaultPort(const QString& aScheme)
{
    if (aScheme == QLatin1String("https"))
        return 443;
    if (aScheme == QLatin1String("http"))
        return 80;
    return -1;
}
}  // namespace

TarrowUpdater::TarrowUpdater(QObject* parent) : QObject(parent), iOpener(std::make_unique<DesktopOpener>()) {}

TarrowUpdater::~TarrowUpdater() = default;

bool TarrowUpdater::downloadUpdate(ConfigService* aConfigService, QString aUrl)
{
    const char* where = "TarrowUpdater::downloadUpdate";
    iConfigService = aConfigService;
    iUrl = aUrl;
    // Cleared before validation, so a refused or still-running download leaves nothing for
    // installUpdate; only a completed one sets it again.
    iDownloadedFile.clear();
    Logger::LogInformation(where, QStringLiteral("Update available. Url: %1").arg(aUrl));
    const int slash = aUrl.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
    {
        Logger::LogError(0, where, QStringLiteral("URL is missing a slash: %1").arg(aUrl));
        return false;
    }
    // The name goes into the downloads folder as it stands: it must name a file in it.
    const QString name = aUrl.mid(slash + 1);
    // Taken after the last slash, the name holds no '/'; "." and ".." would name the folder itself
    // or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    {
        Logger::LogError(0, where, QStringLiteral("URL is missing a name: %1").arg(aUrl));
        return false;
    }
    // The file is started afterwards: it may come from the update service only.
    if (!isOnUpdateService(aUrl))
    {
        Logger::LogError(0, where, QStringLiteral("URL is not on the update service: %1").arg(aUrl));
        return false;
    }
    const QString target = QDir::toNativeSeparators(SystemConfig::GetUsersDownloadsPath() + QDir::separator() + name);
    // Parented to the updater, so a download still running goes with it; each call makes a new
    // request.
    auto* request = new DownloadAndSaverRequest(aConfigService, {{aUrl, target}}, this);
    connect(request, &DownloadAndSaverRequest::saveDone, this, &TarrowUpdater::onDownloadResult);
    return true;
}

void TarrowUpdater::onDownloadResult(const DownloadAndSaverRequest::Results& aResults)
{
    const char* where = "TarrowUpdater::onDownloadResult";
    // The request is still emitting, so it is deleted later rather than at once.
    if (QObject* request = sender())
        request->deleteLater();
    QString error;
    // One address and target pair was requested, so exactly one result is expected.
    if (aResults.size() != 1)
        error = QStringLiteral("Expected 1 not %1 results").arg(aResults.size());
    else if (!aResults.first().ok)
        error = QStringLiteral("Download failed. Error: %2").arg(aResults.first().error);
    if (!error.isEmpty())
    {
        Logger::LogError(0, where, error);
        emit updateDownloadFailed(error);
        return;
    }
    iDownloadedFile = aResults.first().file;
    Logger::LogInformation(where, QStringLiteral("Downloaded: %1").arg(iDownloadedFile));
    emit updateDownloaded();
}

bool TarrowUpdater::installUpdate()
{
    const char* where = "TarrowUpdater::installUpdate";
    Logger::LogInformation(where, QStringLiteral("Using: %1").arg(iDownloadedFile));
    // The path must still name a regular file, since it may have been removed or replaced after
    // the download.
    if (iDownloadedFile.isEmpty() || !QFileInfo(iDownloadedFile).isFile())
    {
        Logger::LogError(0, where, QStringLiteral("No installer to start: %1").arg(iDownloadedFile));
        return false;
    }
    if (!iOpener->openFile(iDownloadedFile))
    {
        Logger::LogError(0, where, QStringLiteral("Installer not started: %1").arg(iDownloadedFile));
        return false;
    }
    Logger::LogInformation(where, QStringLiteral("Installed started"));
    return true;
}

QString TarrowUpdater::downloadedFile() const { return iDownloadedFile; }

void TarrowUpdater::setDesktopOpener(std::unique_ptr<DesktopOpener> aOpener)
{
    // A null opener is ignored, which keeps iOpener from ever being null.
    if (aOpener)
        iOpener = std::move(aOpener);
}

bool TarrowUpdater::isOnUpdateService(const QString& aUrl) const
{
    if (!iConfigService)
        return false;
    const QUrl target(aUrl);
    const QUrl service(iConfigService->getServiceUrl(QString::fromLatin1(CSKey::tarrow_software)));
    // An address without a host, such as a relative one, never matches.
    if (!target.isValid() || !service.isValid() || target.host().isEmpty() || service.host().isEmpty())
        return false;
    // Scheme and host compare without regard to case. Paths are not compared, so any path on that
    // scheme, host and port is accepted.
    const QString scheme = target.scheme().toLower();
    return scheme == service.scheme().toLower() && target.host().compare(service.host(), Qt::CaseInsensitive) == 0
           && target.port(defaultPort(scheme)) == service.port(defaultPort(scheme));
}
