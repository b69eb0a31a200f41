/*
 * Fetches the firmware service's XML document for one watch and turns it into a
 * FirmwareUpdateInfo. checkFirmwareConfig stores the config service and device, then doCheck
 * starts a DownloadRequest. onFirmwareConfigReply passes a good body to parseFirmwareConfig. The
 * version, critical flag, BLE entry and file URLs are read from that document. Every path after
 * the request has answered ends by emitting firmwareCheck, with configRead true only on full
 * success. iChecking gates new checks from the accepted call until that emit.
 */
#include "TarrowServices/FirmwareChecker.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/VersionChecker.h"

#include <QDomDocument>
#include <QDomElement>
#include <QNetworkReply>
#include <QRegularExpression>

// Shared by every checker and read each time doCheck builds a request, so a setter call affects
// only checks started after it.
int FirmwareChecker::sTimeoutSecs = 300;
int FirmwareChecker::sRetryCount = 3;

namespace
{
// The first element of that name anywhere below the root; null when there is none.
QDomElement firstBelow(const QDomElement& aRoot, const QString& aName)
{
    // elementsByTagName searches every descendant in document order; on an empty list item(0) is a
    // null node and toElement gives a null element, whose text() is empty.
    return aRoot.elementsByTagName(aName).item(0).toElement();
}
}  // namespace

FirmwareChecker::FirmwareChecker(const SessionID& aID, QObject* parent) : QObject(parent), iSessionID(aID)
{
    // A function-local static, so the type is registered once per process on the first
    // construction; queued connections need it to carry FirmwareUpdateInfo in firmwareCheck.
    static const int registered = qRegisterMetaType<FirmwareChecker::FirmwareUpdateInfo>("FirmwareUpdateInfo");
    Q_UNUSED(registered);
}

FirmwareChecker::~FirmwareChecker() = default;

void FirmwareChecker::checkFirmwareConfig(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice)
{
    Logger::LogInformation("FirmwareChecker::checkFirmwareConfig", QString());
    if (iChecking)
    {
        Logger::LogInformation("FirmwareChecker::checkFirmwareConfig",
                               QStringLiteral("Firmware check already in progress"));
        return;
    }
    // Stored before doCheck because firmwareUrl and report both read it; as a QPointer it reads as
    // null once the service is destroyed.
    iConfigService = aConfigService;
    iChecking = true;
    iDeviceInfo = aDevice;
    doCheck();
}

bool FirmwareChecker::isChecking() const
{
    return iChecking;
}

void FirmwareChecker::doCheck()
{
    // Cleared at the start of each check, because parseFirmwareConfig appends to firmwareUrls and
    // would otherwise keep a previous check's URLs.
    iUpdateInfo = FirmwareUpdateInfo();
    const QString url = firmwareUrl();
    Logger::LogInformation("FirmwareChecker::doCheck", QStringLiteral("Request firmware config: %1").arg(url));
    // The retry count and timeout are the static values at this moment; with no config service the
    // URL is empty and the request is still made.
    auto* request = new DownloadRequest(iConfigService.data(), url, sRetryCount, sTimeoutSecs, QString(), QString(),
                                        true);
    // A child, so that a checker released mid-check takes its request along.
    request->setParent(this);
    connect(request, &INetworkRequest::reply, this, &FirmwareChecker::onFirmwareConfigReply);
}

void FirmwareChecker::onFirmwareConfigReply()
{
    const char* where = "FirmwareChecker::onFirmwareConfigReply";
    Logger::LogInformation(where, QString());
    // Null when the slot was not reached through a request's signal; the check then gets no
    // firmwareCheck from this call.
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    // Deleted from the event loop, so the request and what getReply returns stay usable for the
    // rest of this slot.
    request->deleteLater();
    INetworkReply* reply = request->getReply();
    // No reply counts as a time-out: uploadError first, then firmwareCheck with configRead false,
    // the same end that finished(false) gives.
    if (reply == nullptr)
    {
        const QString text = QStringLiteral("Request timedout");
        Logger::LogInformation(where, text);
        emit uploadError(iSessionID, text);
        report(31, QString());
        iUpdateInfo.configRead = false;
        iChecking = false;
        emit firmwareCheck(iSessionID, iUpdateInfo);
        return;
    }
    const int code = reply->getErrorCode();
    if (code != 0)
    {
        const QString errorReport = request->getErrorReport();
        Logger::LogInformation(where, errorReport);
        // The code is compared with QNetworkReply's error values; an SSL handshake failure is
        // reported under its own type, every other error under a shared one.
        report(code == QNetworkReply::SslHandshakeFailedError ? 30 : 29, errorReport);
        emit uploadError(iSessionID, QStringLiteral("Upload error = %1").arg(code));
        finished(false);
        return;
    }
    parseFirmwareConfig(reply->readAll());
}

void FirmwareChecker::parseFirmwareConfig(const QByteArray& aBytes)
{
    const char* where = "FirmwareChecker::parseFirmwareConfig";
    Logger::LogInformation(where, QString());
    // A watch in recovery mode is treated as running 0.0.0, whatever version it reports.
    const QString watchVersion = iDeviceInfo.inRecoveryMode() ? QStringLiteral("0.0.0")
                                                              : QString::fromStdString(iDeviceInfo.getSwVersion());
    // What the log and the error reports show of the document.
    const QString contents = Logger::Excerpt(aBytes);

    QDomDocument document;
    QString parseError;
    // A body that is not well-formed XML ends the check with firmwareCheck only, with no
    // uploadError.
    if (!document.setContent(aBytes, &parseError))
    {
        Logger::LogError(0, where, QStringLiteral("Error: %1 Contents: %2").arg(parseError, contents));
        report(28, contents);
        iUpdateInfo.configRead = false;
        iChecking = false;
        emit firmwareCheck(iSessionID, iUpdateInfo);
        return;
    }

    const QDomElement root = document.documentElement();
    // Major 2, Minor 5 and Build 17 give "2.5.17"; a missing Minor gives "2..17", which the
    // pattern below rejects.
    const QString latestVersion = firstBelow(root, QStringLiteral("Major")).text() + QLatin1Char('.')
                                  + firstBelow(root, QStringLiteral("Minor")).text() + QLatin1Char('.')
                                  + firstBelow(root, QStringLiteral("Build")).text();
    Logger::LogInformation(where, QStringLiteral("Watch FW: %1 Latest FW: %2").arg(watchVersion, latestVersion));

    // Anchored, so the whole string must be three dot-separated digit runs: "2.5.17" passes, "2.5"
    // and "2.5.17b" fail.
    static const QRegularExpression versionPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d+\\.\\d+\\.\\d+")));
    if (!versionPattern.match(latestVersion).hasMatch())
    {
        Logger::LogError(0, where, QStringLiteral("FW Version incorrect format: %1").arg(latestVersion));
        report(28, contents);
        finished(false);
        return;
    }

    iUpdateInfo.watchVersion = watchVersion;
    iUpdateInfo.latestVersion = latestVersion;
    const QDomElement critical = firstBelow(root, QStringLiteral("isCritical"));
    // Only the exact lower-case text "yes" marks the update critical; a missing element or "Yes"
    // leaves it false.
    iUpdateInfo.isCritical = !critical.isNull() && critical.text() == QLatin1String("yes");
    iUpdateInfo.updateAvailable = VersionChecker::isOlder(watchVersion, latestVersion);
    Logger::LogInformation(where, iUpdateInfo.updateAvailable ? QStringLiteral("Firmware update available")
                                                              : QStringLiteral("No firmware update available"));

    const QString directory = firmwareDirectory();
    const QDomElement ble = firstBelow(root, QStringLiteral("BLE"));
    if (!ble.isNull())
    {
        bool ok = false;
        // A missing or non-decimal version attribute becomes 0, which is still compared, so any
        // watch whose BLE version is not 0 is marked as needing the update.
        unsigned bleVersion = ble.attribute(QStringLiteral("version")).toUInt(&ok, 10);
        if (!ok)
            bleVersion = 0;
        iUpdateInfo.bleUpdateRequired = isBLEUpdateRequired(bleVersion);
        iUpdateInfo.bleUrl = directory + ble.attribute(QStringLiteral("URL"));
        Logger::LogInformation(where, QStringLiteral("BLE url: %1 (%2)")
                                          .arg(iUpdateInfo.bleUrl, iUpdateInfo.bleUpdateRequired
                                                                       ? QStringLiteral("NEED")
                                                                       : QStringLiteral("UP TO DATE")));
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("BLE field not in config file"));
    }

    // Every URL element anywhere in the document counts, in document order; the BLE entry's URL
    // attribute is an attribute, not an element, and is not among them.
    const QDomNodeList urls = root.elementsByTagName(QStringLiteral("URL"));
    Logger::LogInformation(where, QStringLiteral("%1 firmware urls").arg(urls.count()));
    if (urls.isEmpty())
    {
        Logger::LogError(0, where, QStringLiteral("No firmware URLs in config: %1").arg(contents));
        report(28, contents);
        finished(false);
        return;
    }
    for (int i = 0; i < urls.count(); ++i)
        iUpdateInfo.firmwareUrls.append(directory + urls.item(i).toElement().text());
    finished(true);
}

// iChecking is cleared before the emit, so a slot connected to firmwareCheck may start the next
// check at once.
void FirmwareChecker::finished(bool aOk)
{
    iUpdateInfo.configRead = aOk;
    iChecking = false;
    emit firmwareCheck(iSessionID, iUpdateInfo);
}

bool FirmwareChecker::isBLEUpdateRequired(unsigned aLatestBleVersion) const
{
    const char* where = "FirmwareChecker::isBLEUpdateRequired";
    const unsigned current = iDeviceInfo.getBLEVersion();
    Logger::LogInformation(where, QStringLiteral("Current BLE ver = %1").arg(current));
    Logger::LogInformation(where, QStringLiteral("Latest BLE ver = %1").arg(aLatestBleVersion));
    // Any difference counts: a watch ahead of the document is brought back to it.
    return current != aLatestBleVersion;
}

QString FirmwareChecker::firmwareUrl() const
{
    // Empty when the config service is gone, which firmwareDirectory turns into "/".
    return iConfigService ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::firmware)) : QString();
}

QString FirmwareChecker::firmwareDirectory() const
{
    const QString url = firmwareUrl();
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    // An address without a path is kept whole: cutting at the scheme's slashes would let the
    // document's paths name the host.
    if (slash < 0 || (schemeEnd >= 0 && slash < schemeEnd + 3))
        return url + QLatin1Char('/');
    return url.left(slash) + QLatin1Char('/');
}

void FirmwareChecker::report(int aType, const QString& aInfo) const
{
    // Reports are keyed by the config service's MUID, or by an empty string once the service is
    // gone.
    ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), aType, aInfo);
}

void FirmwareChecker::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int FirmwareChecker::timeoutSeconds()
{
    return sTimeoutSecs;
}

void FirmwareChecker::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int FirmwareChecker::numNetworkRetries()
{
    return sRetryCount;
}
