#pragma once

#include "Netwatch/IReachabilityProbe.h"

#include <QAbstractSocket>

class QTcpSocket;
class QTimer;

// Reaches a host by opening a TCP connection to it and closing it at once. A refused connection
// counts as an answer: the host is there, only the port is closed. Nothing is sent.
class TcpReachabilityProbe : public IReachabilityProbe
{
    Q_OBJECT
public:
    explicit TcpReachabilityProbe(QObject* parent = nullptr);
    ~TcpReachabilityProbe() override;

    void probe(const QString& host, quint16 port, int timeoutMs) override;
    void cancel() override;
    bool isRunning() const override;

private:
    void onConnected();
    void onError(QAbstractSocket::SocketError aError);
    void onTimeout();
    void finish(int aErrorCode);

    QTcpSocket* iSocket = nullptr;
    QTimer* iTimer;
    bool iRunning = false;
    quint64 iAttempt = 0;
};
