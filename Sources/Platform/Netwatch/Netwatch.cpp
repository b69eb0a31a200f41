/*
 * Polls a host's reachability on a timer through a replaceable probe and reports online changes.
 * StartDetection arms the timer and probes at once. Each tick starts a probe only when none is
 * running, and onProbeFinished turns the error code into online or offline, emitting only when it
 * differs from the run's last result. StopDetection stops the timer and cancels the probe, and any
 * result that still arrives afterwards is dropped.
 */
#include "Netwatch/Netwatch.h"

#include "Netwatch/TcpReachabilityProbe.h"

#include <QTimer>

Netwatch::Netwatch(QObject* parent, const std::string& host, int periodMs, int timeoutMs)
    : QObject(parent), iHost(QString::fromStdString(host)), iPeriodMs(periodMs), iTimeoutMs(timeoutMs),
      iTimer(new QTimer(this))
{
    connect(iTimer, &QTimer::timeout, this, &Netwatch::onTick);
    setProbe(new TcpReachabilityProbe());
}

Netwatch::~Netwatch() { StopDetection(); }

void Netwatch::StartDetection(long)
{
    if (iDetecting)
        return;
    iDetecting = true;
    // Reset so that the first result of each new run is told, even when it matches the last run's.
    iLastState = -1;
    // A period of zero or less falls back to 1000 ms.
    iTimer->start(iPeriodMs > 0 ? iPeriodMs : 1000);
    onTick();
}

void Netwatch::StopDetection()
{
    iDetecting = false;
    iTimer->stop();
    if (iProbe != nullptr)
        iProbe->cancel();
}

bool Netwatch::isDetecting() const { return iDetecting; }
bool Netwatch::ForwardEvent(void*) { return false; }

QString Netwatch::getHost() const { return iHost; }
int Netwatch::getPeriodMs() const { return iPeriodMs; }
int Netwatch::getTimeoutMs() const { return iTimeoutMs; }
quint16 Netwatch::getPort() const { return iPort; }
void Netwatch::setPort(quint16 port) { iPort = port; }

void Netwatch::setProbe(IReachabilityProbe* probe)
{
    IReachabilityProbe::replace(iProbe, probe, this);
    if (iProbe != nullptr)
        connect(iProbe, &IReachabilityProbe::finished, this, &Netwatch::onProbeFinished);
}

void Netwatch::onTick()
{
    // A probe slower than the period is not started twice.
    if (!iDetecting || iProbe == nullptr || iProbe->isRunning())
        return;
    iProbe->probe(iHost, iPort, iTimeoutMs);
}

void Netwatch::onProbeFinished(int aErrorCode)
{
    if (!iDetecting)
        return;
    // Every nonzero code, a time-out among them, counts as offline. TcpReachabilityProbe already
    // reports a refused connection as 0.
    const int state = aErrorCode == 0 ? 1 : 0;
    if (state == iLastState)
        return;
    iLastState = state;
    emit onlineStateChanged(state == 1);
}
