#pragma once

#include "TarrowCore/INetworkReply.h"

// The answer to a request refused before it left this program: nothing was connected or sent. It
// fails with ProtocolUnknownError and the refusal as its report, emitting error() and then
// finished() from the event loop, like any reply that failed at once.
class RefusedReply : public INetworkReply
{
    Q_OBJECT
public:
    RefusedReply(const QUrl& aUrl, const QString& aReason, QObject* aParent = nullptr);
    ~RefusedReply() override;

    QByteArray readAll() override;
    QList<RawHeaderPair> getRawHeaderPairs() const override;
    QByteArray getRawHeader(const QByteArray& aName) const override;
    int getErrorCode() const override;
    QString getErrorReport() const override;
    int getHttpStatus() const override;
    QUrl getUrl() const override;
    // True from the start: there is no transfer to wait for or to abort.
    bool isFinished() const override;
    bool isTimedOut() const override;
    void abort() override;

private:
    QUrl iUrl;
    QString iErrorReport;
};
