#pragma once

#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/TransferLimits.h"
#include "TarrowCore/TransferWatch.h"

#include <QPointer>

class QNetworkReply;
class QTimer;

// INetworkReply over one QNetworkReply (owned). Buffers the body as it arrives, reports TLS
// errors without ignoring them, and aborts with TimeoutError when no bytes move for the time-out,
// when they move slower than the limits' floor over that time, or when the limits' deadline
// passes; a body over the limits' cap ends it with UnknownContentError.
class QNetworkReplyWrapper : public INetworkReply
{
    Q_OBJECT
public:
    QNetworkReplyWrapper(QNetworkReply* aReply, int aTimeoutMs, QObject* aParent = nullptr,
                         const TransferLimits& aLimits = TransferLimits());
    ~QNetworkReplyWrapper() override;

    QByteArray readAll() override;
    QList<RawHeaderPair> getRawHeaderPairs() const override;
    QByteArray getRawHeader(const QByteArray& aName) const override;
    int getErrorCode() const override;
    QString getErrorReport() const override;
    int getHttpStatus() const override;
    QUrl getUrl() const override;
    bool isFinished() const override;
    bool isTimedOut() const override;
    void abort() override;

private slots:
    void onReadyRead();
    void onActivity();
    void onErrorOccurred(QNetworkReply::NetworkError aCode);
    void onSslErrors(const QList<QSslError>& aErrors);
    void onFinished();
    void onTimeout();
    void onBreached(TransferWatch::Breach aBreach, const QString& aText);

private:
    QPointer<QNetworkReply> iReply;
    QTimer* iTimer = nullptr;
    QByteArray iBody;
    QList<RawHeaderPair> iHeaders;
    QUrl iUrl;
    QString iErrorReport;
    // Why the transfer timed out, when it did.
    QString iTimeoutText;
    int iErrorCode = 0;
    int iHttpStatus = 0;
    bool iFinished = false;
    bool iTimedOut = false;
    bool iErrorSignalled = false;
    bool iTooLarge = false;
};
