/*
 * Registers the watch with one OAuth-signed JSON POST and turns the outcome into one of two
 * signals. StartRegistration first checks the configured address and the token. If either is
 * missing, it reports through a queued call, so even that failure arrives after the caller's call
 * has returned. onReady checks the manager's error, then reads and validates the "id" of the
 * answer. report is the single exit for every outcome: it reports only once and cuts both
 * connections, so a later answer or time-out is dropped.
 */
#include "TarrowExport/RegisterDeviceEndomondo.h"

#include "TarrowExport/QueuedTarrowExporter.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "TarrowBase/Logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRegularExpression>

namespace
{
const char* const WHERE = "RegisterDeviceEndomondo";
}

const char* const RegisterDeviceEndomondo::DEVICES_PATH = "devices/";

RegisterDeviceEndomondo::RegisterDeviceEndomondo(const ConfigService*, QString aWatchMuid,
                                                 const PreferenceData& aPreferences, const FitnessDeviceInfo& aDevice,
                                                 QObject* aParent)
    : QObject(aParent),
      iWatchMuid(std::move(aWatchMuid)),
      iPreferences(aPreferences),
      iDevice(aDevice),
      iManager(new KQOAuthManager(this)),
      iRequest(new KQOAuthRequest(this))
{
    // requestReady is the one path by which a finished request, failed or not, reaches this
    // object.
    connect(iManager, &KQOAuthManager::requestReady, this, &RegisterDeviceEndomondo::onReady);
    // A time-out also goes through report. If onReady runs afterwards, it finds the connection
    // already cut.
    connect(iRequest, &KQOAuthRequest::requestTimedout, this,
            [this]() { report(false, QStringLiteral("Registration timed out")); });
}

RegisterDeviceEndomondo::~RegisterDeviceEndomondo() = default;

void RegisterDeviceEndomondo::StartRegistration()
{
    // iStarted is set before any check, so a start that fails on configuration cannot be tried
    // again either.
    if (iStarted)
        return;
    iStarted = true;
    const ExporterConfig::Values values = QueuedTarrowExporter::getExporterValues();
    QString failure;
    if (values.endomondoUrl.isEmpty())
        failure = QStringLiteral("No Endomondo address configured");
    else if (iPreferences.endomondoToken.isEmpty())
        failure = QStringLiteral("No Endomondo token");
    // The token is only checked when an address is set. With both missing, the text names the
    // address.
    if (!failure.isEmpty())
    {
        // Reported from the event loop, as every other outcome.
        QMetaObject::invokeMethod(
            this, [this, failure]() { report(false, failure); }, Qt::QueuedConnection);
        return;
    }
    // The path is joined as plain text with no separator added, so an address like ".../v1/" gives
    // ".../v1/devices/".
    iRequest->initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(values.endomondoUrl + QLatin1String(DEVICES_PATH)),
                          values.serverTimeDiff);
    iRequest->setHttpMethod(KQOAuthRequest::POST);
    KeysAndTokens::initOAuthRequestEndomondo(iRequest, iPreferences);
    iRequest->setRawData(deviceDocument());
    iRequest->setContentType(QStringLiteral("application/json"));
    // Zero or a negative value keeps the request's own time-out. Seconds become milliseconds, e.g.
    // 30 gives 30000.
    if (values.endomondoTimeoutSecs > 0)
        iRequest->setTimeout(values.endomondoTimeoutSecs * 1000);
    Logger::LogInformation(WHERE, QStringLiteral("Registering watch %1").arg(iWatchMuid));
    iManager->executeRequest(iRequest);
}

QByteArray RegisterDeviceEndomondo::deviceDocument() const
{
    QJsonObject device;
    device.insert(QStringLiteral("serial"), iWatchMuid);
    device.insert(QStringLiteral("name"), iPreferences.watchName);
    device.insert(QStringLiteral("model"), QString::fromStdString(iDevice.getProductId()));
    device.insert(QStringLiteral("firmware"), QString::fromStdString(iDevice.getSwVersion()));
    // The result is compact JSON with the four fields serial, name, model and firmware.
    return QJsonDocument(device).toJson(QJsonDocument::Compact);
}

void RegisterDeviceEndomondo::onReady(const QByteArray& aReply)
{
    // Any manager error fails the registration. The text carries the error number and the HTTP
    // status but never the answer's body.
    if (iManager->lastError() != KQOAuthManager::NoError)
    {
        report(false, QStringLiteral("Registration failed (error %1, HTTP %2)")
                          .arg(int(iManager->lastError()))
                          .arg(iManager->httpStatusOfNetworkError()));
        return;
    }
    // If the body is not valid JSON, has no object or has no "id", the value is undefined and
    // gives an empty id, which the check below rejects.
    const QJsonValue id = QJsonDocument::fromJson(aReply).object().value(QStringLiteral("id"));
    // JSON numbers arrive as doubles and are written as whole numbers: 12345 gives "12345".
    // Strings are kept as they are.
    const QString deviceId = id.isDouble() ? QString::number(id.toVariant().toLongLong()) : id.toString();
    static const QRegularExpression SAFE(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // "ab/c" fails the pattern, and a 65-character id fails the length check.
    if (deviceId.isEmpty() || deviceId.size() > MAX_DEVICE_ID || !SAFE.match(deviceId).hasMatch())
    {
        report(false, QStringLiteral("Registration answer without a usable device id"));
        return;
    }
    report(true, deviceId);
}

void RegisterDeviceEndomondo::report(bool aRegistered, const QString& aText)
{
    if (iReported)
        return;
    iReported = true;
    // Disconnecting each sender from this object stops any later requestReady or requestTimedout
    // from reaching onReady or the time-out lambda.
    iManager->disconnect(this);
    iRequest->disconnect(this);
    if (aRegistered)
    {
        // On success the text is the device id, and it is not logged.
        emit registeredDeviceEndomondo(aText);
        return;
    }
    Logger::LogWarning(WHERE, aText);
    emit registerDeviceEndomondoError(aText);
}
