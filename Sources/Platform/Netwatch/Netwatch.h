#pragma once

#include <QObject>
#include <QString>

// Internet reachability by reaching a host once per period within a time-out. Detection and its
// probe come with the reachability work; for now the detector only keeps its settings.
class Netwatch : public QObject
{
    Q_OBJECT
public:
    Netwatch(const QString& host, int periodMs, int timeoutMs, QObject* parent = nullptr);
    ~Netwatch() override;

    void StartDetection();
    void StopDetection();
    bool isDetecting() const;
    bool ForwardEvent(void* message);

signals:
    void onlineStateChanged(bool aOnline);

private:
    QString iHost;
    int iPeriodMs;
    int iTimeoutMs;
    bool iDetecting = false;
};
