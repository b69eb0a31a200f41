/*
 * Sends each KQOAuthRequest through a QNetworkAccessManager and ends it once. executeRequest
 * checks the address and the request, fills the prepared QNetworkRequest from the request's
 * Outgoing, and hands the reply to watch. watch files a Pending entry under the reply and connects
 * the reply, a deadline or idle timer and a TransferWatch to the on* handlers. Every ending
 * handler starts with take, which removes the entry, so whichever ending comes first wins and
 * later ones find nothing. setLast records the outcome before any signal, so slots can read
 * lastError.
 */
#include "KQOAuth/KQOAuthManager.h"

#include "KQOAuth/KQOAuthRequest.h"

#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TarrowHelper.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace
{
// The reply's error text goes through TarrowHelper::withoutSecrets together with the reply's
// address before it reaches lastErrorString.
QString safeErrorString(const QNetworkReply* aReply)
{
    return TarrowHelper::withoutSecrets(aReply->errorString(), aReply->url());
}
}

KQOAuthManager::KQOAuthManager(QObject* aParent)
    : QObject(aParent)
{
}

KQOAuthManager::~KQOAuthManager()
{
    // Whatever is still on its way is dropped without a word: nobody is left to hear it.
    while (!mPending.empty())
    {
        // Each pass takes the first entry and take erases it, so the loop ends once every transfer
        // is aborted and scheduled for deletion; drop disconnects first, so no handler runs.
        QNetworkReply* reply = mPending.begin()->first;
        Pending pending;
        take(reply, pending);
        drop(reply, true);
    }
}

void KQOAuthManager::setNetworkManager(QNetworkAccessManager* aManager) { mGivenNetworkManager = aManager; }

QNetworkAccessManager* KQOAuthManager::networkManager() const
{
    return mGivenNetworkManager ? mGivenNetworkManager.data() : mOwnNetworkManager;
}

// Values below 1 become 1: setIdleTimeout(0) or setIdleTimeout(-5) gives a 1 ms idle window.
void KQOAuthManager::setIdleTimeout(int aMilliseconds) { mIdleTimeoutMs = std::max(1, aMilliseconds); }

void KQOAuthManager::setTransferLimits(const TransferLimits& aLimits) { mTransferLimits = aLimits; }

void KQOAuthManager::executeRequest(KQOAuthRequest* aRequest) { executeRequest(aRequest, QNetworkRequest()); }

void KQOAuthManager::executeRequest(KQOAuthRequest* aRequest, QNetworkRequest aPrepared)
{
    // Every refusal below goes through failLater and creates no reply, so the caller hears
    // requestReady with an empty body only after this call has returned.
    if (!aRequest)
    {
        failLater(ManagerError, QStringLiteral("No request to send"));
        return;
    }
    // The address is checked here before isValid, so a hostless or non-http(s) address is reported
    // as RequestEndpointError, never as RequestValidationError.
    const QUrl endpoint = aRequest->requestEndpoint();
    const QString scheme = endpoint.scheme().toLower();
    if (!endpoint.isValid() || endpoint.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    {
        failLater(RequestEndpointError, QStringLiteral("The request has no http or https address"));
        return;
    }
    // The request carries the user's token: never in clear to another computer.
    if (!SecretAddressRule::admits(endpoint, "KQOAuthManager::executeRequest"))
    {
        failLater(RequestEndpointError, SecretAddressRule::refusal(endpoint));
        return;
    }
    if (!aRequest->isValid())
    {
        // Sending it unsigned would only earn a refusal, and show the token to the server.
        failLater(RequestValidationError, QStringLiteral("The request has no consumer key or secret"));
        return;
    }

    // One call signs with one nonce and time stamp; the URL, header, content type and body all
    // come from this same Outgoing, so they match the signature.
    const KQOAuthRequest::Outgoing outgoing = aRequest->outgoing();
    aPrepared.setUrl(outgoing.url);
    aPrepared.setRawHeader("Authorization", outgoing.authorization);
    if (!outgoing.contentType.isEmpty())
        aPrepared.setHeader(QNetworkRequest::ContentTypeHeader, outgoing.contentType);
    // A redirect would carry the signed header to an address that was not signed.
    aPrepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The request's own transfer time-out replaces the prepared one; 0 leaves the prepared value
    // as it was.
    if (aRequest->transferTimeout() > 0)
        aPrepared.setTransferTimeout(aRequest->transferTimeout());

    QNetworkAccessManager* manager = network();
    QNetworkReply* reply = nullptr;
    // A method value outside these three cases leaves reply null and ends in ManagerError.
    switch (aRequest->httpMethod())
    {
    case KQOAuthRequest::POST: reply = manager->post(aPrepared, outgoing.body); break;
    case KQOAuthRequest::DELETE: reply = manager->deleteResource(aPrepared); break;
    case KQOAuthRequest::GET: reply = manager->get(aPrepared); break;
    }
    if (!reply)
    {
        failLater(ManagerError, QStringLiteral("The network access made no reply"));
        return;
    }
    watch(reply, aRequest, aPrepared);
}

KQOAuthManager::KQOAuthError KQOAuthManager::lastError() const { return mLastError; }
QString KQOAuthManager::lastErrorString() const { return mLastErrorString; }
int KQOAuthManager::httpStatusOfNetworkError() const { return mLastHttpStatus; }

// A given manager is used while it lives and is never owned; otherwise one is created, parented to
// this, on first use and reused afterwards.
QNetworkAccessManager* KQOAuthManager::network()
{
    if (mGivenNetworkManager)
        return mGivenNetworkManager;
    if (!mOwnNetworkManager)
        mOwnNetworkManager = new QNetworkAccessManager(this);
    return mOwnNetworkManager;
}

void KQOAuthManager::watch(QNetworkReply* aReply, KQOAuthRequest* aRequest, const QNetworkRequest& aPrepared)
{
    Pending pending;
    pending.request = aRequest;
    // The floor holds over the transfer's inactivity window.
    const int windowMs = aPrepared.transferTimeout() > 0 ? aPrepared.transferTimeout() : mIdleTimeoutMs;
    // The watch's window is the prepared transfer time-out when set, e.g. 30000 ms, else
    // mIdleTimeoutMs, 120000 by default.
    pending.transfer = new TransferWatch(aReply, TransferLimits::of(aPrepared, mTransferLimits), windowMs, this);
    connect(pending.transfer, &TransferWatch::breached, this,
            [this, aReply](TransferWatch::Breach aBreach, const QString& aText) { onBreached(aReply, aBreach, aText); });
    // A request with its own time-out gets a deadline timer that progress never restarts;
    // otherwise an idle timer that onProgress restarts, so only a stalled transfer trips it.
    if (aRequest->timeout() > 0)
    {
        pending.deadline = new QTimer(this);
        pending.deadline->setSingleShot(true);
        pending.deadline->setInterval(aRequest->timeout());
        connect(pending.deadline, &QTimer::timeout, this, [this, aReply] { onDeadline(aReply); });
        pending.deadline->start();
    }
    else
    {
        pending.idle = new QTimer(this);
        pending.idle->setSingleShot(true);
        pending.idle->setInterval(mIdleTimeoutMs);
        connect(pending.idle, &QTimer::timeout, this, [this, aReply] { onIdle(aReply); });
        pending.idle->start();
    }
    mPending.emplace(aReply, pending);

    connect(aReply, &QNetworkReply::finished, this, [this, aReply] { onFinished(aReply); });
    connect(aReply, &QNetworkReply::sslErrors, this, [this, aReply](const QList<QSslError>& aErrors) {
        // Recorded only: not ignoring them makes the transfer fail.
        const auto it = mPending.find(aReply);
        if (it != mPending.end())
            it->second.sslErrors += aErrors;
    });
    connect(aReply, &QNetworkReply::uploadProgress, this, [this, aReply] { onProgress(aReply); });
    connect(aReply, &QNetworkReply::downloadProgress, this, [this, aReply] { onProgress(aReply); });
    // drop disconnects the reply before deleting it, so this fires only when the reply is
    // destroyed elsewhere, for instance together with the network manager that parents it.
    connect(aReply, &QObject::destroyed, this, [this, aReply] {
        // The network access went away under a transfer.
        Pending pending;
        if (take(aReply, pending))
            failLater(NetworkError, QStringLiteral("The network access was closed during the request"));
    });
}

void KQOAuthManager::failLater(KQOAuthError aError, const QString& aText)
{
    // Callers connect requestReady before or after executeRequest: answer from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, aError, aText] {
            // Set inside the queued call, so lastError still shows the earlier request until the
            // event loop runs it.
            setLast(aError, aText, 0);
            emit requestReady(QByteArray());
        },
        Qt::QueuedConnection);
}

void KQOAuthManager::onFinished(QNetworkReply* aReply)
{
    // The watch took the body as it came; its last drain may still find it over the cap, which
    // ends the request through onBreached.
    const auto it = mPending.find(aReply);
    // The body is taken before take(), which stops the watch and schedules its deletion.
    QByteArray body;
    if (it != mPending.end() && it->second.transfer)
        body = it->second.transfer->takeBody();
    Pending pending;
    // No entry: a deadline, idle, breach or destroyed ending has already reported this reply.
    if (!take(aReply, pending))
        return;

    const int status = aReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = aReply->error();

    KQOAuthError error = NoError;
    QString text;
    // The first matching branch decides: TLS, then 401, then time-out or cancel, then other
    // network errors, then non-2xx. Examples: a refused connection (status 0) gives NetworkError,
    // a 404 with its network error gives RequestError, a 302 without one gives RequestError with
    // "HTTP status 302".
    if (!pending.sslErrors.isEmpty() || networkError == QNetworkReply::SslHandshakeFailedError)
    {
        error = SslError;
        text = safeErrorString(aReply);
        for (const QSslError& sslError : pending.sslErrors)
            text += QLatin1String("; ") + sslError.errorString();
    }
    else if (status == 401)
    {
        error = RequestUnauthorized;
        text = safeErrorString(aReply);
    }
    else if (networkError == QNetworkReply::TimeoutError || networkError == QNetworkReply::OperationCanceledError)
    {
        // The prepared request's own transfer time-out.
        error = TimeoutError;
        text = safeErrorString(aReply);
    }
    else if (networkError != QNetworkReply::NoError)
    {
        error = status >= 400 ? RequestError : NetworkError;
        text = safeErrorString(aReply);
    }
    else if (status < 200 || status > 299)
    {
        error = RequestError;
        text = QStringLiteral("HTTP status %1").arg(status);
    }

    drop(aReply, false);
    // The status is kept on success too, so httpStatusOfNetworkError reads 200 after a good reply.
    setLast(error, text, status);
    emit requestReady(body);
}

void KQOAuthManager::onDeadline(QNetworkReply* aReply)
{
    Pending pending;
    if (!take(aReply, pending))
        return;
    // This ending emits requestTimedout and no requestReady; if the request object is already
    // deleted, the QPointer is null and only lastError records the time-out.
    drop(aReply, true);
    setLast(TimeoutError, QStringLiteral("No reply within %1 ms").arg(pending.request ? pending.request->timeout() : 0), 0);
    if (pending.request)
        pending.request->emitTimedout();
}

void KQOAuthManager::onIdle(QNetworkReply* aReply)
{
    Pending pending;
    if (!take(aReply, pending))
        return;
    drop(aReply, true);
    setLast(TimeoutError, QStringLiteral("No network activity for %1 ms").arg(mIdleTimeoutMs), 0);
    emit requestReady(QByteArray());
}

void KQOAuthManager::onBreached(QNetworkReply* aReply, TransferWatch::Breach aBreach, const QString& aText)
{
    Pending pending;
    if (!take(aReply, pending))
        return;
    drop(aReply, true);
    if (aBreach == TransferWatch::TooLarge)
    {
        setLast(NetworkError, aText, 0);
        emit requestReady(QByteArray());
        return;
    }
    // Too slow or too long: the request's time-out, told the way its own time-out is told.
    setLast(TimeoutError, aText, 0);
    // A request with its own time-out hears requestTimedout, as from onDeadline; one without, or
    // one already deleted, gets requestReady with an empty body.
    if (pending.request && pending.request->timeout() > 0)
        pending.request->emitTimedout();
    else
        emit requestReady(QByteArray());
}

void KQOAuthManager::onProgress(QNetworkReply* aReply)
{
    const auto it = mPending.find(aReply);
    // Upload or download progress restarts the idle timer to its full interval; a deadline timer
    // is left running.
    if (it != mPending.end() && it->second.idle)
        it->second.idle->start();
}

// Removes the reply's entry and hands a copy to the caller; false when there is none, which is
// what lets each reply end only once.
bool KQOAuthManager::take(QNetworkReply* aReply, Pending& aPending)
{
    const auto it = mPending.find(aReply);
    if (it == mPending.end())
        return false;
    aPending = it->second;
    mPending.erase(it);
    // Later: this may run inside the timer's own time-out.
    for (QTimer* timer : {aPending.deadline, aPending.idle})
    {
        if (timer)
        {
            timer->stop();
            timer->deleteLater();
        }
    }
    // The copy must not keep pointers to timers whose deletion is scheduled.
    aPending.deadline = nullptr;
    aPending.idle = nullptr;
    if (aPending.transfer)
    {
        aPending.transfer->stop();
        aPending.transfer->deleteLater();
        aPending.transfer = nullptr;
    }
    return true;
}

void KQOAuthManager::drop(QNetworkReply* aReply, bool aAbort)
{
    // Disconnecting first keeps the finished signal that abort can emit, and the later destroyed
    // signal, from reaching this object's handlers.
    disconnect(aReply, nullptr, this, nullptr);
    if (aAbort)
        aReply->abort();
    aReply->deleteLater();
}

void KQOAuthManager::setLast(KQOAuthError aError, const QString& aText, int aHttpStatus)
{
    mLastError = aError;
    mLastErrorString = aText;
    mLastHttpStatus = aHttpStatus;
}
