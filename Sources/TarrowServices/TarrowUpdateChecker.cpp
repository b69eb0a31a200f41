/*
 * Runs one update check at a time. checkTarrowUpdate records the configuration service and the
 * running version and sets iChecking. doCheck then issues a size-limited download of the service
 * address. onConfigReply turns a missing reply or a network error into a failed result, and
 * parseConfig scans the XML, resolves the installer address and fills iInfo. The reply paths end
 * in finished, which clears iChecking before it emits. The timeout and retry counts are shared by
 * all checkers and read at each request.
 */
#include "TarrowServices/TarrowUpdateChecker.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/VersionChecker.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QXmlStreamReader>

// Shared by all checkers; doCheck passes the current values to each new request, so a change
// affects later checks only.
int TarrowUpdateChecker::sTimeoutSecs = 20;
int TarrowUpdateChecker::sRetryCount = 3;

namespace
{
// The document is a few hundred bytes; a server that sends more is not the update service.
constexpr qint64 MAX_DOCUMENT_BYTES = 1024 * 1024;

// Compared with each start element's local name, so a namespace prefix on the element does not
// prevent a match.
const QString LATEST_VERSION = QStringLiteral("latestVersion");

// An address with a scheme of its own ("https:", "HTTP:", "ftp:"); anything else is a path
// relative to the service's folder, even when "http" appears in it.
bool hasScheme(const QString& aText)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(aText).hasMatch();
}
}  // namespace

TarrowUpdateChecker::TarrowUpdateChecker(QObject* parent) : QObject(parent)
{
    // The static runs the registration once per process, however many checkers are built; it lets
    // UpdateInfo travel through queued signal connections.
    static const int registered = qRegisterMetaType<TarrowUpdateChecker::UpdateInfo>("TarrowUpdateInfo");
    Q_UNUSED(registered);
}

TarrowUpdateChecker::~TarrowUpdateChecker() = default;

void TarrowUpdateChecker::checkTarrowUpdate(ConfigService* aConfigService)
{
    const char* where = "TarrowUpdateChecker::checkTarrowUpdate";
    // A null service leaves the version empty. The check still runs, and the later service reads
    // (address, identifier) give empty strings.
    const QString version = aConfigService != nullptr ? aConfigService->getCurTarrowVersion() : QString();
    Logger::LogInformation(where, QStringLiteral("Current version %1").arg(version));
    // A refused call leaves the running check's service and version as they were.
    if (iChecking)
    {
        Logger::LogInformation(where, QStringLiteral("Update check already in progress"));
        return;
    }
    iChecking = true;
    iConfigService = aConfigService;
    iCurrentVersion = version;
    doCheck();
}

bool TarrowUpdateChecker::isChecking() const
{
    return iChecking;
}

void TarrowUpdateChecker::doCheck()
{
    const char* where = "TarrowUpdateChecker::doCheck";
    // Clears the previous result, downloadUrls included, because parseConfig only appends to that
    // list.
    iInfo = UpdateInfo();
    iInfo.currentVersion = iCurrentVersion;
    if (iConfigService && iConfigService->isChecking())
        Logger::LogInformation(where, QStringLiteral("WARNING! ConfigService is updating"));
    // The timestamp keeps caches on the way from answering with an old document.
    const QString address = serviceUrl() + QStringLiteral("?timestamp=")
                            + QString::number(QDateTime::currentSecsSinceEpoch());
    Logger::LogInformation(where, QStringLiteral("Request update config: %1").arg(address));
    auto* request = new DownloadRequest(iConfigService.data(), address, sRetryCount, sTimeoutSecs, QString(), QString(),
                                        false);
    request->setMaxBodyBytes(MAX_DOCUMENT_BYTES);
    // A child, so that a checker released mid-check takes its request along.
    request->setParent(this);
    // onConfigReply finds the request again through sender().
    connect(request, &INetworkRequest::reply, this, &TarrowUpdateChecker::onConfigReply);
}

void TarrowUpdateChecker::onConfigReply()
{
    const char* where = "TarrowUpdateChecker::onConfigReply";
    Logger::LogEntry(where);
    // sender() is the request only when onConfigReply runs through that connection; any other call
    // returns here without ending the check.
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    // deleteLater, not delete: the request is still emitting, and its reply is read below before
    // the event loop runs the deletion.
    request->deleteLater();
    INetworkReply* reply = request->getReply();
    // No reply object counts as a timeout: an uploadError, a report, then the failed result.
    if (reply == nullptr)
    {
        const QString text = QStringLiteral("Request timedout");
        Logger::LogInformation(where, text);
        emit uploadError(text);
        report(26, QString());
        finished(false);
        return;
    }
    const int code = reply->getErrorCode();
    // Any nonzero code fails the check; an SSL handshake failure is reported under a type of its
    // own.
    if (code != 0)
    {
        const QString errorReport = request->getErrorReport();
        Logger::LogInformation(where, errorReport);
        report(code == QNetworkReply::SslHandshakeFailedError ? 25 : 24, errorReport);
        emit uploadError(QStringLiteral("Upload error = %1").arg(code));
        finished(false);
        return;
    }
    parseConfig(reply->readAll());
}

void TarrowUpdateChecker::parseConfig(const QByteArray& aBytes)
{
    const char* where = "TarrowUpdateChecker::parseConfig";
    Logger::LogEntry(where);
    QString latest;
    bool critical = false;
    QString installer;
    // Whatever was read before the first error counts; the check itself succeeded.
    QXmlStreamReader reader(aBytes);
    // Every latestVersion element is read into the same strings. Two elements holding Major 2,
    // Minor 1 and Build 7 give "2.1.72.1.7", and for isCritical and LINUXURL the last value read
    // wins. A malformed part elsewhere in the document ends the loop through atEnd.
    while (!reader.atEnd())
    {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == LATEST_VERSION)
        {
            // On an error inside the element the scan stops and keeps the parts already read.
            if (!readLatestVersion(reader, latest, critical, installer))
                break;
        }
    }
    Logger::LogInformation("Latest Stridely version", latest);
    Logger::LogInformation("Current Stridely version ", iCurrentVersion);

    // Resolved even when no LINUXURL was read: an empty name yields the service folder with a
    // trailing slash, which TarrowUpdater turns down for lacking a file name.
    const QString url = resolveInstallerUrl(installer);
    iInfo.isCritical = critical;
    iInfo.currentVersion = iCurrentVersion;
    iInfo.latestVersion = latest;
    iInfo.updateAvailable = VersionChecker::isOlder(iCurrentVersion, latest);
    iInfo.downloadUrls.append(url);
    Logger::LogInformation(where, iInfo.updateAvailable ? QStringLiteral("Update available: %1").arg(url)
                                                        : QStringLiteral("No update available"));
    // Succeeds whatever the document held; only the request failures in onConfigReply give false.
    finished(true);
}

bool TarrowUpdateChecker::readLatestVersion(QXmlStreamReader& aReader, QString& aLatest, bool& aCritical,
                                            QString& aInstaller)
{
    // readNextStartElement returns false at this element's end tag or on an error, so only its
    // direct children are visited.
    while (aReader.readNextStartElement())
    {
        const QString name = aReader.name().toString();
        // A child with elements of its own stops the reader with an error.
        const QString text = aReader.readElementText();
        if (aReader.hasError())
            return false;
        // Parts are appended as they come, so a missing Build leaves a trailing dot, as in "2.1.".
        if (name == QLatin1String("Major") || name == QLatin1String("Minor"))
            aLatest += text + QLatin1Char('.');
        else if (name == QLatin1String("Build"))
            aLatest += text;
        else if (name == QLatin1String("isCritical"))
            aCritical = text == QLatin1String("yes");
        else if (name == QLatin1String("LINUXURL"))
            aInstaller = text;
        // WINURL and MACURL name other platforms' installers; other children mean nothing here.
    }
    return !aReader.hasError();
}

QString TarrowUpdateChecker::resolveInstallerUrl(const QString& aText) const
{
    const char* where = "TarrowUpdateChecker::parseConfig";
    if (hasScheme(aText))
    {
        Logger::LogInformation(where, QStringLiteral("absolute path used"));
        return aText;
    }
    QString folder = serviceUrl();
    const int queryStart = folder.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (queryStart >= 0)
        folder.truncate(queryStart);
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    const int schemeEnd = folder.indexOf(QLatin1String("://"));
    // An address without a path keeps its host: cutting at the scheme's slashes would let the
    // document name the host.
    if (slash >= 0 && !(schemeEnd >= 0 && slash < schemeEnd + 3))
        folder.truncate(slash);
    const QString base = folder + QLatin1Char('/');
    Logger::LogInformation(where, QStringLiteral("relative path used. Base %1").arg(base));
    return base + aText;
}

QString TarrowUpdateChecker::serviceUrl() const
{
    // Read afresh at each use, so the installer base follows the service address as it stands when
    // the reply arrives.
    return iConfigService ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::tarrow_software)) : QString();
}

void TarrowUpdateChecker::report(int aType, const QString& aInfo) const
{
    ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), aType, aInfo);
}

void TarrowUpdateChecker::finished(bool aOk)
{
    // iChecking is cleared before the emit, so a slot connected directly sees isChecking false.
    // The handler's slot depends on this to go on to the download.
    iInfo.checkSucceeded = aOk;
    iChecking = false;
    emit tarrowUpdateCheck(iInfo);
}

void TarrowUpdateChecker::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int TarrowUpdateChecker::timeoutSeconds()
{
    return sTimeoutSecs;
}

void TarrowUpdateChecker::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int TarrowUpdateChecker::numNetworkRetries()
{
    return sRetryCount;
}
