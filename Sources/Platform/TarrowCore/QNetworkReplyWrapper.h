#pragma once

#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/TransferLimits.h"
#include "TarrowCore/TransferWatch.h"

#include <QPointer>

#include <atomic>

class QNetworkReply;
class QTimer;

// INetworkReply over one QNetworkReply (owned). Its TransferWatch takes the body as it arrives
// through a bounded read buffer; the wrapper reports TLS errors without ignoring them, and aborts
// with TimeoutError when no bytes move for the time-out, when they move slower than the limits'
// floor over that time, or when the limits' deadline passes; a body over the limits' cap ends it
// with UnknownContentError as soon as the cap is passed.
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

    // How a request whose transfer failed is to be sent again: the pause before each resend and
    // the number of resends (prefs.ini "RequestResendDelaySecs" and "RequestResendCount"). The
    // wrapper resends nothing yet, so these change no transfer: a failure goes to the request,
    // which repeats it by its own retry count (INetworkRequest). Negative values count as 0.
    static void setResendDelaySecs(int aSeconds);
    static int getResendDelaySecs();
    static void setResendCount(int aCount);
    static int getResendCount();

private slots:
    void onActivity();
    void onErrorOccurred(QNetworkReply::NetworkError aCode);
    void onSslErrors(const QList<QSslError>& aErrors);
    void onFinished();
    void onTimeout();
    void onBreached(TransferWatch::Breach aBreach, const QString& aText);

private:
    QPointer<QNetworkReply> iReply;
    QTimer* iTimer = nullptr;
    TransferWatch* iWatch = nullptr;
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

    static std::atomic<int> sResendDelaySecs;
    static std::atomic<int> sResendCount;
};
