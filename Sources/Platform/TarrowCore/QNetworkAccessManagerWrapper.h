#pragma once

#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/TransferLimits.h"

class QNetworkAccessManager;
class QNetworkReply;

// INetworkAccessManager over Qt's manager. Every request is sent without redirect following and
// gets a transfer time-out on inactivity: the request's own transferTimeout() when set, else the
// manager's default. A reply silent for longer ends with QNetworkReply::TimeoutError, and so
// does one that breaks the transfer limits' floor or deadline (the request's own, else the
// manager's); one whose body passes the cap ends with UnknownContentError.
class QNetworkAccessManagerWrapper : public INetworkAccessManager
{
    Q_OBJECT
public:
    // Longer than the longest request timer of any exporter (120 s), so that those timers speak
    // first and this only ends a reply that would otherwise never come.
    static constexpr int DEFAULT_TRANSFER_TIMEOUT_MS = 180000;

    // Without a Qt manager the wrapper makes its own (a child).
    explicit QNetworkAccessManagerWrapper(QObject* aParent = nullptr);
    QNetworkAccessManagerWrapper(QNetworkAccessManager* aManager, QObject* aParent);
    ~QNetworkAccessManagerWrapper() override;

    INetworkReply* get(const QNetworkRequest& aRequest) override;
    INetworkReply* post(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) override;
    INetworkReply* post(const QNetworkRequest& aRequest, const QByteArray& aData) override;
    INetworkReply* put(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart) override;
    INetworkReply* put(const QNetworkRequest& aRequest, const QByteArray& aData) override;
    INetworkReply* deleteResource(const QNetworkRequest& aRequest) override;

    // Milliseconds; values below 1 restore the default.
    void setTransferTimeout(int aMilliseconds);
    int getTransferTimeout() const;
    void setTransferLimits(const TransferLimits& aLimits);
    TransferLimits getTransferLimits() const;
    QNetworkAccessManager* getManager() const;

private:
    QNetworkRequest prepare(const QNetworkRequest& aRequest, int& aTimeoutMs, TransferLimits& aLimits) const;
    INetworkReply* wrap(QNetworkReply* aReply, int aTimeoutMs, const TransferLimits& aLimits);

    QNetworkAccessManager* iManager = nullptr;
    int iTransferTimeoutMs = DEFAULT_TRANSFER_TIMEOUT_MS;
    TransferLimits iTransferLimits;
};
