/*
 * Restarts one watch through the session manager when onReboot runs, and then deletes itself.
 */
#include "WatchRebootSlot.h"

#include "Tether/Tether.h"

WatchRebootSlot::WatchRebootSlot(Tether* aTether, const SessionID& aID, QObject* aParent)
    : QObject(aParent), iTether(aTether), iSessionID(aID)
{
}

WatchRebootSlot::~WatchRebootSlot() = default;

// A direct call has no sender, so nothing is disconnected.
void WatchRebootSlot::onReboot()
{
    // One restart, however often the eject reports.
    if (QObject* source = sender())
        QObject::disconnect(source, nullptr, this, nullptr);
    if (iTether)
        iTether->onReboot(iSessionID);
    deleteLater();
}
