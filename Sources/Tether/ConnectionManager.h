#pragma once

#include "Tether/IConnectionManager.h"

#include <QMutex>
#include <QObject>

class QThread;
class QTimer;

// The watchdog of one connection, living on the factory's watchdog thread. The operation's
// thread holds the mutex from BeginOperation to EndOperation; stopping and changing the timer
// are blocking-queued, so the watchdog has acted before that thread goes on.
class ConnectionManager : public QObject, public IConnectionManager
{
    Q_OBJECT
public:
    ConnectionManager(QThread* thread, ITimeoutCallback* callback);
    ~ConnectionManager() override;

    void Release() override;
    void SetCallback(ITimeoutCallback* callback) override;
    void BeginOperation(int timeoutMs) override;
    void EndOperation() override;
    void StillAlive() override;
    void PauseTimer() override;
    int GetTimeout() override;
    void SetTimeout(int timeoutMs) override;

signals:
    void startTimer();
    void stopTimer();
    void changedTimeout();

public slots:
    void onTimeout();
    void onStartTimer();
    void onStopTimer();
    void onChangedTimeout();

private:
    ITimeoutCallback* mCallback;
    QTimer* mTimer;
    QMutex mMutex;
    int mInterval = 0;
    int mSignsOfLife = 0;
    int mSignsAtStart = 0;
};
