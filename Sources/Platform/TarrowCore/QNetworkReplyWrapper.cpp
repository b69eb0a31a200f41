/*
 * Wraps one Qt reply so that callers see a single outcome, however the transfer ends. The
 * constructor adopts the Qt reply, starts a single-shot inactivity timer that every sign of
 * traffic restarts, and sets up a TransferWatch that drains the body and reports breaches. A
 * time-out or breach only sets iTimedOut or iTooLarge and aborts. The error Qt then raises is
 * renamed in onErrorOccurred according to those flags. onFinished collects the body, headers and
 * status, raises any error not yet signalled, and emits finished() once.
 */
#include "TarrowCore/QNetworkReplyWrapper.h"

#include "TarrowCore/TarrowHelper.h"

#include <QNetworkReply>
#include <QTimer>

// Shared by every wrapper and atomic, so any thread may read or set them.
std::atomic<int> QNetworkReplyWrapper::sResendDelaySecs{5};
std::atomic<int> QNetworkReplyWrapper::sResendCount{0};

// Clamps at zero: setResendDelaySecs(-3) stores 0.
void QNetworkReplyWrapper::setResendDelaySecs(int aSeconds) { sResendDelaySecs = aSeconds > 0 ? aSeconds : 0; }
int QNetworkReplyWrapper::getResendDelaySecs() { return sResendDelaySecs; }
void QNetworkReplyWrapper::setResendCount(int aCount) { sResendCount = aCount > 0 ? aCount : 0; }
int QNetworkReplyWrapper::getResendCount() { return sResendCount; }

QNetworkReplyWrapper::QNetworkReplyWrapper(QNetworkReply* aReply, int aTimeoutMs, QObject* aParent,
                                           const TransferLimits& aLimits)
    : INetworkReply(aParent), iReply(aReply), iTimer(new QTimer(this))
{
    Q_ASSERT(aReply != nullptr);
    // As a child, the Qt reply is deleted with the wrapper. The URL is kept so getUrl() still
    // answers once iReply is null.
    aReply->setParent(this);
    iUrl = aReply->url();

    iTimer->setSingleShot(true);
    iTimer->setInterval(aTimeoutMs);
    connect(iTimer, &QTimer::timeout, this, &QNetworkReplyWrapper::onTimeout);
    // Made first: it takes the body as it arrives, before the handlers below run.
    iWatch = new TransferWatch(aReply, aLimits, aTimeoutMs, this);
    connect(iWatch, &TransferWatch::breached, this, &QNetworkReplyWrapper::onBreached);

    // Each of these signals counts as traffic and restarts the inactivity timer.
    connect(aReply, &QNetworkReply::readyRead, this, &QNetworkReplyWrapper::onActivity);
    connect(aReply, &QNetworkReply::metaDataChanged, this, &QNetworkReplyWrapper::onActivity);
    connect(aReply, &QNetworkReply::encrypted, this, &QNetworkReplyWrapper::onActivity);
    connect(aReply, &QNetworkReply::uploadProgress, this, [this](qint64 aSent, qint64 aTotal) {
        onActivity();
        emit uploadProgress(aSent, aTotal);
    });
    connect(aReply, &QNetworkReply::downloadProgress, this, [this](qint64 aReceived, qint64 aTotal) {
        onActivity();
        emit downloadProgress(aReceived, aTotal);
    });
    connect(aReply, &QNetworkReply::errorOccurred, this, &QNetworkReplyWrapper::onErrorOccurred);
    connect(aReply, &QNetworkReply::sslErrors, this, &QNetworkReplyWrapper::onSslErrors);
    connect(aReply, &QNetworkReply::finished, this, &QNetworkReplyWrapper::onFinished);

    // A reply that has already finished emits finished() no more. The queued call lets receivers
    // that connect after construction still hear it, and no timer is started.
    if (aReply->isFinished())
        QTimer::singleShot(0, this, &QNetworkReplyWrapper::onFinished);
    else
        iTimer->start();
}

QNetworkReplyWrapper::~QNetworkReplyWrapper()
{
    if (iReply)
    {
        // Released early: end the transfer quietly; the Qt reply goes with its parent.
        disconnect(iReply, nullptr, this, nullptr);
        if (!iReply->isFinished())
            iReply->abort();
    }
}

QByteArray QNetworkReplyWrapper::readAll()
{
    // The swap empties iBody, so a second call returns an empty array.
    QByteArray body;
    body.swap(iBody);
    return body;
}

QList<INetworkReply::RawHeaderPair> QNetworkReplyWrapper::getRawHeaderPairs() const
{
    return iHeaders;
}

QByteArray QNetworkReplyWrapper::getRawHeader(const QByteArray& aName) const
{
    // Case-insensitive, and the first match wins. An absent header and an empty one both give an
    // empty array.
    for (const RawHeaderPair& pair : iHeaders)
    {
        if (pair.first.compare(aName, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

int QNetworkReplyWrapper::getErrorCode() const
{
    return iErrorCode;
}

QString QNetworkReplyWrapper::getErrorReport() const
{
    return iErrorReport;
}

int QNetworkReplyWrapper::getHttpStatus() const
{
    return iHttpStatus;
}

QUrl QNetworkReplyWrapper::getUrl() const
{
    return iUrl;
}

bool QNetworkReplyWrapper::isFinished() const
{
    return iFinished;
}

bool QNetworkReplyWrapper::isTimedOut() const
{
    return iTimedOut;
}

void QNetworkReplyWrapper::abort()
{
    if (iReply && !iFinished)
        iReply->abort();
}

void QNetworkReplyWrapper::onActivity()
{
    // Restarts only while the transfer runs, so the timer stays stopped after a time-out or the
    // end.
    if (!iFinished && !iTimedOut)
        iTimer->start();
}

void QNetworkReplyWrapper::onErrorOccurred(QNetworkReply::NetworkError aCode)
{
    // Only the first error counts; the later call from onFinished is dropped by this flag.
    if (iErrorSignalled || !iReply)
        return;
    iErrorSignalled = true;
    iHttpStatus = iReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The wrapper's own abort surfaces from Qt as a cancellation, which the flags rename. After
    // onTimeout with a 180000 ms interval, the report reads "No data for 180000 ms".
    if (iTimedOut)
    {
        aCode = QNetworkReply::TimeoutError;
        iErrorReport = TarrowHelper::formatErrorReport(
            aCode, iHttpStatus,
            iTimeoutText.isEmpty() ? QStringLiteral("No data for %1 ms").arg(iTimer->interval()) : iTimeoutText);
    }
    else if (iTooLarge)
    {
        aCode = QNetworkReply::UnknownContentError;
    }
    else
    {
        // At this point iErrorReport holds only what onSslErrors stored.
        const QString sslDetail = iErrorReport; // the certificate problems, when there were any
        iErrorReport = TarrowHelper::getErrorReport(iReply);
        if (!sslDetail.isEmpty())
            iErrorReport += QStringLiteral(" [") + sslDetail + QLatin1Char(']');
    }
    iErrorCode = aCode;
    emit error(aCode);
}

void QNetworkReplyWrapper::onSslErrors(const QList<QSslError>& aErrors)
{
    // Reported, never ignored: the handshake fails and error() and finished() follow.
    QStringList texts;
    for (const QSslError& sslError : aErrors)
        texts << sslError.errorString();
    // Kept for onErrorOccurred to append to Qt's own error text.
    iErrorReport = texts.join(QStringLiteral("; "));
    emit sslErrors(aErrors);
}

void QNetworkReplyWrapper::onFinished()
{
    // Guards against the queued call from the constructor and Qt's own finished() both arriving.
    if (iFinished || !iReply)
        return;
    iTimer->stop();
    // The last drain may still find the body over the cap (onBreached then runs first).
    const QByteArray body = iWatch->takeBody();
    if (!iTooLarge)
        iBody = body;
    iHeaders = iReply->rawHeaderPairs();
    iHttpStatus = iReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Raises the error if Qt never signalled one, so error() always comes before finished().
    if (!iErrorSignalled && (iTooLarge || iReply->error() != QNetworkReply::NoError))
        onErrorOccurred(iTooLarge ? QNetworkReply::UnknownContentError : iReply->error());
    iFinished = true;
    emit finished();
}

void QNetworkReplyWrapper::onBreached(TransferWatch::Breach aBreach, const QString& aText)
{
    if (iFinished || !iReply)
        return;
    // Stopped so onTimeout cannot fire as well. TooSlow and PastDeadline both end up as
    // TimeoutError, with the watch's text.
    iTimer->stop();
    if (aBreach == TransferWatch::TooLarge)
    {
        iTooLarge = true;
        iErrorCode = QNetworkReply::UnknownContentError;
        iErrorReport = TarrowHelper::formatErrorReport(iErrorCode, iHttpStatus, aText);
        iBody.clear();
    }
    else
    {
        iTimedOut = true;
        iTimeoutText = aText;
    }
    // The abort makes Qt end the reply; onErrorOccurred and onFinished then report it.
    iReply->abort();
}

void QNetworkReplyWrapper::onTimeout()
{
    if (iFinished || !iReply)
        return;
    // iTimeoutText stays empty here, so the report falls back to the inactivity text.
    iTimedOut = true;
    iReply->abort();
}
