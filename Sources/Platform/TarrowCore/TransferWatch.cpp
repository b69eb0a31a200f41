#include "TarrowCore/TransferWatch.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace
{
// Samples per window: the floor is checked a few times within each.
const int SAMPLES_PER_WINDOW = 4;
const int MIN_SAMPLE_MS = 10;
}

TransferWatch::TransferWatch(QNetworkReply* aReply, const TransferLimits& aLimits, int aWindowMs, QObject* aParent)
    : QObject(aParent), iReply(aReply), iLimits(aLimits), iWindowMs(std::max(0, aWindowMs))
{
    iClock.start();
    iSamples.emplace_back(0, 0);
    if (iLimits.deadlineMs > 0)
    {
        iDeadline = new QTimer(this);
        iDeadline->setSingleShot(true);
        connect(iDeadline, &QTimer::timeout, this, [this] {
            breach(PastDeadline, QStringLiteral("No complete reply within %1 ms").arg(iLimits.deadlineMs));
        });
        iDeadline->start(iLimits.deadlineMs);
    }
    if (iLimits.floorBytesPerSecond > 0 && iWindowMs > 0)
    {
        iSampler = new QTimer(this);
        connect(iSampler, &QTimer::timeout, this, &TransferWatch::onSample);
        iSampler->start(std::max(MIN_SAMPLE_MS, iWindowMs / SAMPLES_PER_WINDOW));
    }
    if (!aReply)
        return;
    // Qt hands the size to its HTTP thread only once the request has gone there: a GET goes at
    // once, a request with a body from the event loop. So again from the event loop, which then
    // has sent it, and at the headers whatever the start.
    boundReadBuffer();
    QMetaObject::invokeMethod(this, &TransferWatch::boundReadBuffer, Qt::QueuedConnection);
    // Connected before the owner's handlers, so that those see the body already drained.
    connect(aReply, &QNetworkReply::readyRead, this, &TransferWatch::drain);
    connect(aReply, &QNetworkReply::uploadProgress, this,
            [this](qint64 aSent, qint64) { iSent = std::max(iSent, aSent); });
    connect(aReply, &QNetworkReply::downloadProgress, this,
            [this](qint64 aReceived, qint64) { iReceived = std::max(iReceived, aReceived); });
    connect(aReply, &QNetworkReply::metaDataChanged, this, &TransferWatch::boundReadBuffer);
    connect(aReply, &QNetworkReply::metaDataChanged, this, &TransferWatch::onMetaData);
    connect(aReply, &QNetworkReply::finished, this, [this] {
        drain();
        stop();
    });
}

void TransferWatch::stop()
{
    iDone = true;
    for (QTimer* timer : {iDeadline, iSampler})
    {
        if (timer)
            timer->stop();
    }
}

void TransferWatch::boundReadBuffer()
{
    if (iReply && !iDone)
        iReply->setReadBufferSize(READ_BUFFER_BYTES);
}

QByteArray TransferWatch::takeBody()
{
    drain();
    QByteArray body;
    body.swap(iBody);
    return body;
}

void TransferWatch::drain()
{
    // Until a read finds nothing: only that read tells Qt that its read buffer has room again.
    while (!iTooLarge && iReply && iReply->isOpen())
    {
        // About one read buffer (Qt does not promise it to the byte).
        const QByteArray chunk = iReply->readAll();
        if (chunk.isEmpty())
            return;
        iTaken += chunk.size();
        if (iTaken > iLimits.maxBodyBytes)
        {
            tooLarge(QStringLiteral("Reply body exceeds %1 bytes").arg(iLimits.maxBodyBytes));
            return;
        }
        iBody.append(chunk);
    }
}

void TransferWatch::onMetaData()
{
    // A body announced larger than the cap is refused before any of it is taken.
    const QVariant length = iReply ? iReply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    if (length.isValid() && length.toLongLong() > iLimits.maxBodyBytes)
        tooLarge(QStringLiteral("Reply body of %1 bytes exceeds %2 bytes")
                     .arg(length.toLongLong())
                     .arg(iLimits.maxBodyBytes));
}

void TransferWatch::onSample()
{
    const qint64 now = iClock.elapsed();
    const qint64 moved = iSent + iReceived;
    iSamples.emplace_back(now, moved);
    // Measured over a little more than the window, so that a transfer that went silent is
    // told by the inactivity time-out, which ends it first.
    const qint64 reach = iWindowMs + iSampler->interval();
    while (iSamples.size() > 1 && iSamples[1].first <= now - reach)
        iSamples.pop_front();
    const auto& [since, movedThen] = iSamples.front();
    const qint64 span = now - since;
    if (span < reach)
        return;
    if ((moved - movedThen) * 1000 < iLimits.floorBytesPerSecond * span)
        breach(TooSlow, QStringLiteral("Transfer below %1 bytes/s for %2 ms").arg(iLimits.floorBytesPerSecond).arg(span));
}

void TransferWatch::tooLarge(const QString& aText)
{
    iTooLarge = true;
    iBody = QByteArray();
    breach(TooLarge, aText);
}

void TransferWatch::breach(Breach aBreach, const QString& aText)
{
    if (iDone)
        return;
    stop();
    emit breached(aBreach, aText);
}
