#pragma once

#include "TarrowCore/TransferLimits.h"
#include "TarrowCore/TransferWatch.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <map>

class KQOAuthRequest;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Sends signed KQOAuthRequests. Each executeRequest ends in exactly one of: requestReady with the
// reply body (lastError tells whether it succeeded), or, when the request's own time-out passes
// first, the request's requestTimedout() with the transfer aborted. Every transfer is held to
// the transfer limits (the prepared request's own, else the manager's) by a TransferWatch, which
// also takes the body through a bounded read buffer: a transfer below the floor or past the
// deadline ends as the request's time-out, a body over the cap as a NetworkError the moment the
// cap is passed. Redirects are not followed and TLS errors are never ignored. An address that
// SecretAddressRule refuses is not connected to. Logs nothing but such a refusal (scheme and host):
// the header and the secrets stay inside.
class KQOAuthManager : public QObject
{
    Q_OBJECT
public:
    // The numbers reach error reports and callers' decisions: keep them.
    enum KQOAuthError
    {
        NoError = 0,
        NetworkError = 1,           // no HTTP answer: refused, unreachable, cut off
        RequestEndpointError = 2,  // no http(s) address with a host, or plain http to another host
        RequestValidationError = 3, // no consumer key or secret
        RequestError = 4,           // an HTTP status outside 2xx other than 401 (a redirect too)
        TimeoutError = 5,
        RequestUnauthorized = 6,    // HTTP 401: the credentials were refused
        SslError = 7,
        ManagerError = 8            // no request given
    };

    // Without a time-out of the request's own, a transfer that shows no progress for this long
    // fails with TimeoutError.
    static constexpr int DEFAULT_IDLE_TIMEOUT_MS = 120000;

    explicit KQOAuthManager(QObject* aParent = nullptr);
    ~KQOAuthManager() override;

    // Not owned. Without one the manager makes its own on first use.
    void setNetworkManager(QNetworkAccessManager* aManager);
    QNetworkAccessManager* networkManager() const;
    void setIdleTimeout(int aMilliseconds);
    void setTransferLimits(const TransferLimits& aLimits);

    void executeRequest(KQOAuthRequest* aRequest);
    // aPrepared gives the headers, TLS settings and transfer time-out; its address and
    // authorisation are replaced, and so is its time-out when the request carries one.
    void executeRequest(KQOAuthRequest* aRequest, QNetworkRequest aPrepared);

    // Of the request that ended last.
    KQOAuthError lastError() const;
    QString lastErrorString() const;
    // The HTTP status of the last reply; 0 when no HTTP answer came.
    int httpStatusOfNetworkError() const;

signals:
    void requestReady(QByteArray aReply);

private:
    struct Pending
    {
        QPointer<KQOAuthRequest> request;
        QTimer* deadline = nullptr;
        QTimer* idle = nullptr;
        TransferWatch* transfer = nullptr;
        QList<QSslError> sslErrors;
    };

    QNetworkAccessManager* network();
    void watch(QNetworkReply* aReply, KQOAuthRequest* aRequest, const QNetworkRequest& aPrepared);
    void failLater(KQOAuthError aError, const QString& aText);
    void onFinished(QNetworkReply* aReply);
    void onDeadline(QNetworkReply* aReply);
    void onIdle(QNetworkReply* aReply);
    void onProgress(QNetworkReply* aReply);
    void onBreached(QNetworkReply* aReply, TransferWatch::Breach aBreach, const QString& aText);
    bool take(QNetworkReply* aReply, Pending& aPending);
    void drop(QNetworkReply* aReply, bool aAbort);
    void setLast(KQOAuthError aError, const QString& aText, int aHttpStatus);

    QPointer<QNetworkAccessManager> mGivenNetworkManager;
    QNetworkAccessManager* mOwnNetworkManager = nullptr;
    int mIdleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS;
    TransferLimits mTransferLimits;
    std::map<QNetworkReply*, Pending> mPending;
    KQOAuthError mLastError = NoError;
    QString mLastErrorString;
    int mLastHttpStatus = 0;
};
