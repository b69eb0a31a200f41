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
//
// The watch also takes the body: it bounds the reply's read buffer, so that Qt stops reading from
// the socket while READ_BUFFER_BYTES wait, drains it on every readyRead and counts, and says
// TooLarge the moment the count passes the cap, whether a length was announced or not. Nothing
// else may read the reply; its owner takes the body from here once it finished.
class TransferWatch : public QObject
{
    Q_OBJECT
public:
    // The reply's read buffer: Qt stops taking from the connection while this much waits
    // undrained. As large as the socket buffer of Qt's HTTP connections, so that a fast line
    // still moves at full speed.
    static constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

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
    // The body taken so far, what still waits in the reply included; handed over once. Empty
    // after TooLarge.
    QByteArray takeBody();

signals:
    void breached(TransferWatch::Breach aBreach, const QString& aText);

private:
    void boundReadBuffer();
    void drain();
    void tooLarge(const QString& aText);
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
    QByteArray iBody;
    qint64 iTaken = 0;
    bool iTooLarge = false;
    // (ms since the start, bytes moved by then), oldest first, reaching one window back.
    std::deque<std::pair<qint64, qint64>> iSamples;
    bool iDone = false;
};
