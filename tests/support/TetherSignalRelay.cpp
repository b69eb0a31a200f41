/*
 * Forwards each of the session manager's signals to the relay's signal of the same name through a
 * queued connection. The re-emission therefore runs in the event loop of the thread the relay
 * lives on, not in the thread that emitted, and a spy on the relay records there.
 */
#include "TetherSignalRelay.h"

TetherSignalRelay::TetherSignalRelay(Tether* tether)
{
    // Forcing queued delivery means that even emissions on the relay's own thread arrive only once
    // that thread's event loop runs. A test must wait or process events before it reads its spies,
    // and every argument type must be known to Qt's meta-type system.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    connect(tether, &Tether::sessionConnected, this, &TetherSignalRelay::sessionConnected, queued);
    connect(tether, &Tether::sessionDeviceInfo, this, &TetherSignalRelay::sessionDeviceInfo, queued);
    connect(tether, &Tether::sessionFilesListed, this, &TetherSignalRelay::sessionFilesListed, queued);
    connect(tether, &Tether::sessionDisconnected, this, &TetherSignalRelay::sessionDisconnected, queued);
    connect(tether, &Tether::sessionFileReady, this, &TetherSignalRelay::sessionFileReady, queued);
    connect(tether, &Tether::sessionFilesRead, this, &TetherSignalRelay::sessionFilesRead, queued);
    connect(tether, &Tether::sessionStartedJobs, this, &TetherSignalRelay::sessionStartedJobs, queued);
    connect(tether, &Tether::sessionFinishedJobs, this, &TetherSignalRelay::sessionFinishedJobs, queued);
    connect(tether, &Tether::sessionWroteFile, this, &TetherSignalRelay::sessionWroteFile, queued);
    connect(tether, &Tether::sessionRestResponse, this, &TetherSignalRelay::sessionRestResponse, queued);
    connect(tether, &Tether::sessionDeletedFile, this, &TetherSignalRelay::sessionDeletedFile, queued);
    connect(tether, &Tether::sessionFormatted, this, &TetherSignalRelay::sessionFormatted, queued);
    connect(tether, &Tether::sessionEphemerisUpdated, this, &TetherSignalRelay::sessionEphemerisUpdated, queued);
    connect(tether, &Tether::sessionGotSettings, this, &TetherSignalRelay::sessionGotSettings, queued);
    connect(tether, &Tether::sessionError, this, &TetherSignalRelay::sessionError, queued);
}
