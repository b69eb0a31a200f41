#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QString>
#include <QUrl>

// One answer to one request. Users take it from the sender of its signals, read it once in their
// finished() handler and release it with deleteLater(). error() and sslErrors() are emitted
// before finished(), which always follows.
class INetworkReply : public QObject
{
    Q_OBJECT
public:
    using RawHeaderPair = QPair<QByteArray, QByteArray>;

    explicit INetworkReply(QObject* aParent = nullptr);
    ~INetworkReply() override;

    // The whole body received (also for HTTP error statuses).
    virtual QByteArray readAll() = 0;
    // Header pairs in the order received; names as sent by the server.
    virtual QList<RawHeaderPair> getRawHeaderPairs() const = 0;
    // First value of a header, name compared without case; empty when absent.
    virtual QByteArray getRawHeader(const QByteArray& aName) const = 0;
    // QNetworkReply::NetworkError as int; 0 on success. A transfer time-out is TimeoutError.
    virtual int getErrorCode() const = 0;
    // Text for logs and error reports; empty on success. Never holds request headers.
    virtual QString getErrorReport() const = 0;
    // HTTP status, 0 when no HTTP answer came.
    virtual int getHttpStatus() const = 0;
    virtual QUrl getUrl() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isTimedOut() const = 0;
    // Ends the transfer; error() and finished() follow unless it already finished.
    virtual void abort() = 0;

signals:
    void finished();
    void error(QNetworkReply::NetworkError aCode);
    void sslErrors(const QList<QSslError>& aErrors);
    void uploadProgress(qint64 aSent, qint64 aTotal);
    void downloadProgress(qint64 aReceived, qint64 aTotal);
};
