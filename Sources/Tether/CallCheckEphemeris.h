#pragma once

#include "Tether/SessionID.h"

#include <QObject>
#include <QPointer>

class QTimer;
class Tether;

// Asks the session manager, once and on its own thread, to check a watch's ephemeris again
// after a delay; then deletes itself.
class CallCheckEphemeris : public QObject
{
    Q_OBJECT
public:
    CallCheckEphemeris(Tether* manager, const SessionID& id, int seconds);
    ~CallCheckEphemeris() override;

private slots:
    void onTimeout();

private:
    QTimer* mTimer;
    QPointer<Tether> mManager;  // the manager may be gone by the time the timer fires
    SessionID mID;
};
