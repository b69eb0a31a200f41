#pragma once

#include <QObject>
#include <QString>

#include <string>

class IReachabilityProbe;
class QTimer;

// Internet reachability while detection runs: the host is probed at once and then once per
// period, each probe bounded by the time-out (see TcpReachabilityProbe: an accepted or refused
// connection is an answer). onlineStateChanged tells the first result and every change after it;
// after StopDetection nothing more is told.
class Netwatch : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DEFAULT_PORT = 443;

    Netwatch(QObject* parent, const std::string& host, int periodMs, int timeoutMs);
    ~Netwatch() override;

    // The window handle is not needed on this platform.
    void StartDetection(long window);
    void StopDetection();
    bool isDetecting() const;
    // Native messages carry nothing for this detector here.
    bool ForwardEvent(void* message);

    QString getHost() const;
    int getPeriodMs() const;
    int getTimeoutMs() const;
    quint16 getPort() const;
    void setPort(quint16 port);
    // Replaces the probe (the detector takes it); tests script answers with it.
    void setProbe(IReachabilityProbe* probe);

signals:
    void onlineStateChanged(bool aOnline);

private:
    void onTick();
    void onProbeFinished(int aErrorCode);

    QString iHost;
    int iPeriodMs;
    int iTimeoutMs;
    quint16 iPort = DEFAULT_PORT;
    IReachabilityProbe* iProbe = nullptr;
    QTimer* iTimer;
    bool iDetecting = false;
    // -1 until the first result of a detection run, then 0 offline, 1 online.
    int iLastState = -1;
};
