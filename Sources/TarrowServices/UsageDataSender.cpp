/*
 * Posts the device form to the activity upload address from the config service. It turns the
 * request's outcome into one dataSent value and, on failure, into an error report. Send stores its
 * inputs so that doSend can build the request from them. The request's reply signal comes back to
 * onSentUsageData, which schedules the request's deletion.
 */
#include "TarrowServices/UsageDataSender.h"

#include "TarrowServices/UploadMultiPartParams.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/UploadRequest.h"

#include <QNetworkReply>

UsageDataSender::UsageDataSender(const ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iConfigService(aConfigService)
{
}

UsageDataSender::~UsageDataSender() { Logger::LogInformation("UsageDataSender::~UsageDataSender", QString()); }

void UsageDataSender::Send(const QString& aApplicationVersion, const PreferenceData& aPrefs,
                           const FitnessDeviceInfo& aDevice, bool aPopulateExporters)
{
    Logger::LogInformation("UsageDataSender::Send", QString());
    // The preferences are streamed to bytes once here; they become the form's first part.
    iPrefsStream = streamPreferenceData(aPrefs);
    iDeviceInfo = aDevice;
    iAppVersion = aApplicationVersion;
    iPopulateExporters = aPopulateExporters;
    doSend();
}

void UsageDataSender::doSend()
{
    Logger::LogInformation("UsageDataSender::doSend", QString());
    // Each attempt sends a body of its own, made from the values read here.
    UploadRequest::MultiPartMaker body = UploadMultiPartParams::maker(iAppVersion, iDeviceInfo, iPrefsStream,
                                                                      iPopulateExporters);
    // With no config service the address is just the MUID error parameter, or empty.
    const QString url = (iConfigService ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::activity_upload))
                                        : QString())
                        + UploadMultiPartParams::getMuidErrorQueryParam(iDeviceInfo);
    // data() is null once the config service is gone, because the member is a QPointer.
    auto* request = new UploadRequest(iConfigService.data(), url, body, POST, RETRIES, TIMEOUT_SECS, QString(),
                                      QString());
    request->setCarriesSecrets(true);
    // A child, so that a sender released mid-post takes its request along.
    request->setParent(this);
    Logger::LogInformation("UsageDataSender::doSend", QStringLiteral("Send data to: %1").arg(url));
    connect(request, &INetworkRequest::reply, this, &UsageDataSender::onSentUsageData);
}

void UsageDataSender::onSentUsageData()
{
    const char* where = "UsageDataSender::onSentUsageData";
    // The request is found through sender(), so only the reply signal leads past this check.
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    // Deferred, because the request is still emitting; it stays usable for the rest of this
    // handler.
    request->deleteLater();
    INetworkReply* reply = request->getReply();
    if (reply == nullptr)
    {
        // No reply at all is treated as a time-out: error type 40 and QNetworkReply::TimeoutError.
        report(40, QString());
        emit dataSent(QNetworkReply::TimeoutError);
        return;
    }
    const int code = reply->getErrorCode();
    if (code == 0)
    {
        emit dataSent(0);
        return;
    }
    const QString errorReport = request->getErrorReport();
    Logger::LogError(0, where, errorReport);
    // The report type depends on the kind of error, but the caller always gets the raw code.
    report(code == QNetworkReply::SslHandshakeFailedError ? 100 : 39, errorReport);
    emit dataSent(code);
}

void UsageDataSender::report(int aType, const QString& aInfo) const
{
    // Reports carry the MUID from the config service, or an empty one once that service is gone.
    ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), aType, aInfo);
}
