/*
 * Runs one TCP connect attempt at a time, bounded by a single-shot timer. probe() cancels any
 * earlier attempt, starts the timer and defers creating the socket to the event loop. A
 * connection, an error and the time-out all end in finish(). finish() emits only while the probe
 * is running, and it cancels first, so whichever signal comes second is ignored.
 */
#include "Netwatch/TcpReachabilityProbe.h"

#include <QTcpSocket>
#include <QTimer>

TcpReachabilityProbe::TcpReachabilityProbe(QObject* parent) : IReachabilityProbe(parent), iTimer(new QTimer(this))
{
    iTimer->setSingleShot(true);
    connect(iTimer, &QTimer::timeout, this, &TcpReachabilityProbe::onTimeout);
}

TcpReachabilityProbe::~TcpReachabilityProbe() { cancel(); }

void TcpReachabilityProbe::probe(const QString& host, quint16 port, int timeoutMs)
{
    cancel();
    iRunning = true;
    // The attempt number matters when a probe is cancelled and restarted while its deferred
    // connect is still queued: the old lambda sees a different number and does nothing.
    const quint64 attempt = ++iAttempt;
    // A time-out of zero or less still ends the probe, after 1 ms.
    iTimer->start(timeoutMs > 0 ? timeoutMs : 1);
    // Connected from the event loop, so that even an error found at once is told from there.
    QTimer::singleShot(0, this, [this, attempt, host, port] {
        if (!iRunning || attempt != iAttempt)
            return;
        iSocket = new QTcpSocket(this);
        connect(iSocket, &QTcpSocket::connected, this, &TcpReachabilityProbe::onConnected);
        connect(iSocket, &QTcpSocket::errorOccurred, this, &TcpReachabilityProbe::onError);
        iSocket->connectToHost(host, port);
    });
}

void TcpReachabilityProbe::cancel()
{
    iTimer->stop();
    iRunning = false;
    if (iSocket == nullptr)
        return;
    // Disconnected before abort, so that no signal the abort may raise reaches a slot here.
    QObject::disconnect(iSocket, nullptr, this, nullptr);
    iSocket->abort();
    iSocket->deleteLater();
    iSocket = nullptr;
}

bool TcpReachabilityProbe::isRunning() const { return iRunning; }

void TcpReachabilityProbe::onConnected() { finish(0); }

void TcpReachabilityProbe::onError(QAbstractSocket::SocketError aError)
{
    finish(aError == QAbstractSocket::ConnectionRefusedError ? 0 : int(aError));
}

void TcpReachabilityProbe::onTimeout() { finish(QAbstractSocket::SocketTimeoutError); }

void TcpReachabilityProbe::finish(int aErrorCode)
{
    if (!iRunning)
        return;
    // Cancelled before the emit. A slot may start the next probe at once, and that probe must find
    // this one stopped.
    cancel();
    emit finished(aErrorCode);
}
