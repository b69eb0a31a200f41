/*
 * Sends the web exporters' HTTP requests through the injected network after two gates: without a
 * network the result is null, and an address the secret-address rule rejects gets a RefusedReply
 * instead of a connection. Only requests that pass both gates get the configured time-out and
 * reach the network. watchReplyErrors ties a reply's error and TLS signals to slots. Those slots
 * first let the subclass stop its timers through replyFailed, then emit exportError with this
 * request's error types.
 */
#include "Outbound/Web/WebExportRequest.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/SlotGuard.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/RefusedReply.h"
#include "TarrowCore/SecretAddressRule.h"

#include <QHttpMultiPart>

WebExportRequest::WebExportRequest(const ErrorTypes& errorTypes, const PreferenceData& preferences,
                                   const IExporterConfig* config, INetworkAccessManager* network, QObject* parent)
    : IExportRequest(parent),
      mPreferences(preferences),
      mConfig(config),
      mNetwork(network),
      mErrorTypes(errorTypes)
{
}

WebExportRequest::~WebExportRequest() = default;

INetworkReply* WebExportRequest::get(QNetworkRequest request)
{
    // The network check comes first, so without a network no RefusedReply is made either.
    if (mNetwork == nullptr)
        return nullptr;
    if (INetworkReply* refused = refuse(request.url(), "WebExportRequest::get"))
        return refused;
    // The time-out is set on this copy of the request only once the address has passed.
    ExportHelper::applyNetworkTimeout(mConfig, request);
    return mNetwork->get(request);
}

INetworkReply* WebExportRequest::post(QNetworkRequest request, const QByteArray& body)
{
    if (mNetwork == nullptr)
        return nullptr;
    if (INetworkReply* refused = refuse(request.url(), "WebExportRequest::post"))
        return refused;
    ExportHelper::applyNetworkTimeout(mConfig, request);
    return mNetwork->post(request, body);
}

INetworkReply* WebExportRequest::post(QNetworkRequest request, QHttpMultiPart* body)
{
    if (mNetwork == nullptr)
        return nullptr;
    if (INetworkReply* refused = refuse(request.url(), "WebExportRequest::post"))
    {
        // Unsent, it goes with the reply as a sent one would.
        if (body != nullptr)
            body->setParent(refused);
        return refused;
    }
    ExportHelper::applyNetworkTimeout(mConfig, request);
    return mNetwork->post(request, body);
}

INetworkReply* WebExportRequest::refuse(const QUrl& url, const char* where)
{
    // Every request here carries the user's token for the service.
    if (SecretAddressRule::admits(url, where))
        return nullptr;
    // Parented to this request, so Qt deletes it with the request if the caller has not deleted it
    // earlier.
    return new RefusedReply(url, SecretAddressRule::refusal(url), this);
}

bool WebExportRequest::hasNetwork() const { return mNetwork != nullptr; }

void WebExportRequest::watchReplyErrors(INetworkReply* reply)
{
    connect(reply, &INetworkReply::error, this, &WebExportRequest::onReplyError);
    connect(reply, &INetworkReply::sslErrors, this, &WebExportRequest::onSslErrors);
}

bool WebExportRequest::reportsReplyError(QNetworkReply::NetworkError) const { return true; }

void WebExportRequest::onReplyError(QNetworkReply::NetworkError error)
{
    guardSlot([&] {
        if (!reportsReplyError(error))
            return;
        // Subclass timers stop before any listener hears of the failure.
        replyFailed();
        // sender() is the reply whose error signal reached this slot through watchReplyErrors.
        emit exportError(mErrorTypes.replyError, ExportHelper::getReplyErrorReport(sender()));
    });
}

void WebExportRequest::onSslErrors(QList<QSslError> errors)
{
    // Unlike reply errors, TLS errors are reported whatever reportsReplyError says.
    guardSlot([&] {
        replyFailed();
        emit exportError(mErrorTypes.sslError, ExportHelper::getSslErrorReport(errors));
    });
}
