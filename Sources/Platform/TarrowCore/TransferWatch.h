#pragma once

#include "TarrowCore/TransferLimits.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <deque>
#include <utility>

class QNetworkReply;
class QTimer;

// Holds one transfer to its TransferLimits and says once which one it broke; the owner then
// aborts the reply and reports: a slow transfer and a passed deadline as the request's
// time-out, a body over the cap as an error of its own. Stops by itself when the reply finishes.
class TransferWatch : public QObject
{
    Q_OBJECT
public:
    enum Breach
    {
        TooSlow,
        PastDeadline,
        TooLarge
    };

    // aWindowMs is the request's inactivity window: the floor holds on average over it.
    TransferWatch(QNetworkReply* aReply, const TransferLimits& aLimits, int aWindowMs, QObject* aParent = nullptr);

    const TransferLimits& limits() const { return iLimits; }
    void stop();

signals:
    void breached(TransferWatch::Breach aBreach, const QString& aText);

private:
    void onProgress();
    void onMetaData();
    void onSample();
    void breach(Breach aBreach, const QString& aText);

    QPointer<QNetworkReply> iReply;
    TransferLimits iLimits;
    int iWindowMs;
    QTimer* iDeadline = nullptr;
    QTimer* iSampler = nullptr;
    QElapsedTimer iClock;
    qint64 iSent = 0;
    qint64 iReceived = 0;
    // (ms since the start, bytes moved by then), oldest first, reaching one window back.
    std::deque<std::pair<qint64, qint64>> iSamples;
    bool iDone = false;
};
