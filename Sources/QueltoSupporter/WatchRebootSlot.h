#pragma once

#include "Tether/SessionID.h"

#include <QObject>

class Tether;

// Asks the session manager to restart one watch, at once or once a music watch has ejected its
// music storage. The watch window is its parent until the request has gone out.
class WatchRebootSlot : public QObject
{
    Q_OBJECT
public:
    WatchRebootSlot(Tether* aTether, const SessionID& aID, QObject* aParent);
    ~WatchRebootSlot() override;

public slots:
    void onReboot();

private:
    Tether* iTether;
    SessionID iSessionID;
};
