/*
 * Posts the creator's JSON for one activity to mUrl and gives the reply body to the result
 * processor, which writes the altitudes into that activity. updateAltitudes ends at once, inside
 * the call, when there is no activity, nothing to send, no service or network, or an exception.
 * Otherwise it connects the reply's signals to the three slots. onDEMReply emits done or failed
 * only for a reply that finished without error. The error and SSL slots emit the failures with a
 * report.
 */
#include "Outbound/Road/DEMRequest.h"

#include "Outbound/Road/DEMCreator.h"
#include "Outbound/Road/DEMResultProcessor.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/SlotGuard.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QNetworkRequest>

#include <string>

namespace
{
const QString FAILED_TO_UPDATE = QStringLiteral("Failed to update altitudes");
}

DEMRequest::DEMRequest(const ConfigService* configService, const QString& url, INetworkAccessManager* network,
                       Workout::WorkoutInfo* activity, QObject* parent)
    : QObject(parent), mUrl(url), mNetwork(network), mActivity(activity), mConfigService(configService)
{
}

DEMRequest::~DEMRequest() = default;

// Negative values become 0, and 0 leaves the transfer time-out of the request the configuration
// service builds unchanged.
void DEMRequest::setTimeoutSecs(int seconds) { mTimeoutSecs = seconds > 0 ? seconds : 0; }

int DEMRequest::getTimeoutSecs() const { return mTimeoutSecs; }

void DEMRequest::updateAltitudes()
{
    if (mActivity == nullptr)
    {
        emit demRequestFailed(ExportErrorType::DEMNoAltitudes, FAILED_TO_UPDATE);
        return;
    }
    INetworkReply* reply = nullptr;
    bool nothingToSend = false;
    // Creating the body and posting it share one try, so a throw at any step ends in the failure
    // signal below.
    try
    {
        std::string body;
        // The creator declines an activity without GPS.
        nothingToSend = !DEMCreator().create(body, *mActivity);
        // A missing service or network leaves reply null, and that is reported as
        // FAILED_TO_UPDATE.
        if (!nothingToSend && mConfigService != nullptr && mNetwork != nullptr)
        {
            QNetworkRequest request = mConfigService->getRequest(mUrl, QString(), QString(), false);
            if (mTimeoutSecs > 0)
                request.setTransferTimeout(ExportHelper::timeoutMilliseconds(mTimeoutSecs));
            // Content-Length is taken from these encoded bytes, so it matches exactly what is
            // posted.
            const QByteArray bytes = QString::fromStdString(body).toLatin1();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
            request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(bytes.size()));
            reply = mNetwork->post(request, bytes);
        }
    }
    catch (...)
    {
        // Cleared so that a throw is never reported as "nothing to send", even if it came after
        // the creator declined.
        nothingToSend = false;
        reply = nullptr;
    }
    // The activity is unchanged here, yet it gets the same done signal as a corrected one.
    if (nothingToSend)
    {
        emit demRequestDone(mActivity);
        return;
    }
    if (reply == nullptr)
    {
        emit demRequestFailed(ExportErrorType::DEMNoAltitudes, FAILED_TO_UPDATE);
        return;
    }
    // Dies with this request should the driver let go of it first.
    reply->setParent(this);
    connect(reply, &INetworkReply::finished, this, &DEMRequest::onDEMReply);
    connect(reply, &INetworkReply::error, this, &DEMRequest::onReplyError);
    connect(reply, &INetworkReply::sslErrors, this, &DEMRequest::onSslErrors);
}

void DEMRequest::onDEMReply()
{
    QByteArray body;
    // takeFinishedReply schedules the reply's deletion. It returns false for a null sender or a
    // nonzero error code, and this slot then emits nothing, leaving the report to onReplyError.
    if (!ExportHelper::takeFinishedReply(sender(), body))
        return;
    bool applied = false;
    // A throw from the processor counts the same as a reply it rejected.
    try
    {
        applied = DEMResultProcessor().process(body.toStdString(), mActivity);
    }
    catch (...)
    {
        applied = false;
    }
    guardSlot([&] {
        if (applied)
            emit demRequestDone(mActivity);
        else
            emit demRequestFailed(ExportErrorType::DEMNoAltitudes, FAILED_TO_UPDATE);
    });
}

void DEMRequest::onReplyError(QNetworkReply::NetworkError)
{
    guardSlot([&] {
        emit demRequestFailed(ExportErrorType::DEMReply,
                              ExportHelper::getErrorReport(qobject_cast<INetworkReply*>(sender())));
    });
}

void DEMRequest::onSslErrors(QList<QSslError> aErrors)
{
    guardSlot([&] { emit demRequestFailed(ExportErrorType::DEMSsl, ExportHelper::getSslErrorReport(aErrors)); });
}
