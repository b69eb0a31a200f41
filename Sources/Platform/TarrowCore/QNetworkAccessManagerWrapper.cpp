/*
 * Sends every request of the program through one QNetworkAccessManager under the same rules.
 * prepare copies the request, settles its timeout and transfer limits, turns off Qt's own timeout
 * and redirects, and blanks any address that ConfigService does not accept; wrap then hands the
 * reply to a QNetworkReplyWrapper with that timeout and those limits. Each public verb is prepare,
 * the manager's call, then wrap.
 */
#include "TarrowCore/QNetworkAccessManagerWrapper.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/QNetworkReplyWrapper.h"
#include "TarrowBase/Logger.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper(QObject* aParent)
    : QNetworkAccessManagerWrapper(nullptr, aParent)
{
}

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper(QNetworkAccessManager* aManager, QObject* aParent)
    : INetworkAccessManager(aParent), iManager(aManager != nullptr ? aManager : new QNetworkAccessManager(this))
{
    // Qt never follows redirects for this manager: a redirect comes back as an ordinary reply.
    iManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QNetworkAccessManagerWrapper::~QNetworkAccessManagerWrapper() = default;

void QNetworkAccessManagerWrapper::setTransferTimeout(int aMilliseconds)
{
    // Zero or a negative value restores the default instead of switching the timeout off.
    iTransferTimeoutMs = aMilliseconds > 0 ? aMilliseconds : DEFAULT_TRANSFER_TIMEOUT_MS;
}

int QNetworkAccessManagerWrapper::getTransferTimeout() const
{
    return iTransferTimeoutMs;
}

void QNetworkAccessManagerWrapper::setTransferLimits(const TransferLimits& aLimits) { iTransferLimits = aLimits; }

TransferLimits QNetworkAccessManagerWrapper::getTransferLimits() const { return iTransferLimits; }

QNetworkAccessManager* QNetworkAccessManagerWrapper::getManager() const
{
    return iManager;
}

QNetworkRequest QNetworkAccessManagerWrapper::prepare(const QNetworkRequest& aRequest, int& aTimeoutMs,
                                                     TransferLimits& aLimits) const
{
    QNetworkRequest request(aRequest);
    // A timeout set on the request itself wins over the manager-wide one: 5000 on the request with
    // 30000 here gives 5000.
    aTimeoutMs = request.transferTimeout() > 0 ? request.transferTimeout() : iTransferTimeoutMs;
    aLimits = TransferLimits::of(request, iTransferLimits);
    // Our own timer watches the transfer, so Qt's must not cut in first with another error.
    request.setTransferTimeout(0);
    // Set on each request too, since a request's own redirect attribute would override the
    // manager's policy.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!ConfigService::isAcceptableUrl(request.url()))
    {
        // Only http and https leave this program; anything else (file:, data:, ...) fails as unknown.
        Logger::LogWarning("QNetworkAccessManagerWrapper::prepare",
                           QStringLiteral("Refused address with scheme \"%1\"").arg(request.url().scheme()));
        // The reply still goes through wrap, so the caller gets this failure the same way as any
        // other.
        request.setUrl(QUrl());
    }
    return request;
}

INetworkReply* QNetworkAccessManagerWrapper::wrap(QNetworkReply* aReply, int aTimeoutMs, const TransferLimits& aLimits)
{
    // Every verb ends here, so each reply is watched with the timeout and limits that prepare
    // chose.
    return new QNetworkReplyWrapper(aReply, aTimeoutMs, nullptr, aLimits);
}

INetworkReply* QNetworkAccessManagerWrapper::get(const QNetworkRequest& aRequest)
{
    // prepare fills both of these; their starting values are never used.
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->get(request), timeoutMs, limits);
}

INetworkReply* QNetworkAccessManagerWrapper::post(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart)
{
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->post(request, aMultiPart), timeoutMs, limits);
}

INetworkReply* QNetworkAccessManagerWrapper::post(const QNetworkRequest& aRequest, const QByteArray& aData)
{
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->post(request, aData), timeoutMs, limits);
}

INetworkReply* QNetworkAccessManagerWrapper::put(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart)
{
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->put(request, aMultiPart), timeoutMs, limits);
}

INetworkReply* QNetworkAccessManagerWrapper::put(const QNetworkRequest& aRequest, const QByteArray& aData)
{
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->put(request, aData), timeoutMs, limits);
}

INetworkReply* QNetworkAccessManagerWrapper::deleteResource(const QNetworkRequest& aRequest)
{
    int timeoutMs = 0;
    TransferLimits limits;
    const QNetworkRequest request = prepare(aRequest, timeoutMs, limits);
    return wrap(iManager->deleteResource(request), timeoutMs, limits);
}
