#pragma once

#include "Tether/SessionID.h"

#include <QObject>
#include <QPointer>

class QTimer;

// One watch's transfer clock: while polling it asks the session manager for the job progress
// every period; finishAfter turns it into a single shot that ends the transfer.
class GetProgressTimer : public QObject
{
    Q_OBJECT
public:
    GetProgressTimer(const SessionID& id, QObject* parent);
    ~GetProgressTimer() override;

    virtual void startPolling(int msec);
    // Stops polling; with msec not 0, transferComplete follows once after msec.
    virtual void finishAfter(int msec);
    virtual bool isActive();

signals:
    void getJobsProgress(const SessionID& aID);
    void transferComplete(const SessionID& aID);

public slots:
    void onTimeout();

private:
    SessionID iID;
    // Shares the progress timer's parent rather than being its child.
    QPointer<QTimer> iTimer;
};
