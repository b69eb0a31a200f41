#include "Netwatch/Netwatch.h"

Netwatch::Netwatch(const QString& host, int periodMs, int timeoutMs, QObject* parent)
    : QObject(parent), iHost(host), iPeriodMs(periodMs), iTimeoutMs(timeoutMs)
{
}

Netwatch::~Netwatch() { StopDetection(); }

void Netwatch::StartDetection() { iDetecting = true; }
void Netwatch::StopDetection() { iDetecting = false; }
bool Netwatch::isDetecting() const { return iDetecting; }
bool Netwatch::ForwardEvent(void*) { return false; }
