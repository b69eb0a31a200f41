#pragma once

#include "Tether/ConnectionError.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"
#include "Tether/WatchFile.h"

#include <string>
#include <vector>

class IFileProgressCallback;

// The link from one session to one watch. Every operation but the last three returns whether
// it succeeded; a failure leaves its texts in the last-error record.
class IWatchConnection
{
public:
    virtual ~IWatchConnection() = default;

    virtual SessionID GetID() = 0;
    // Whether a watch client is open.
    virtual bool IsConnected() = 0;
    virtual bool GetDeviceInfo(FitnessDeviceInfo& info) = 0;
    virtual bool ListFiles(std::vector<WatchFile>& list) = 0;
    virtual bool ReadFile(WatchFile& file, IFileProgressCallback* progress) = 0;
    virtual bool WriteFile(WatchFile& file, bool verify, IFileProgressCallback* progress) = 0;
    virtual bool DoDeleteFile(WatchFile& file) = 0;
    virtual bool StatFile(WatchFile& file) = 0;
    virtual bool GetTime(int& utcSeconds) = 0;
    virtual bool SetTime(int utcSeconds) = 0;
    virtual bool Format() = 0;
    virtual bool Reboot() = 0;
    virtual bool UpdateEphemeris(std::string& reply) = 0;
    virtual bool GetEphemerisState(bool& missing) = 0;
    virtual bool GetSettings(const SessionSettings& request, SessionSettings& answer) = 0;
    // Asks the watch to process the file just written and waits for its notification.
    virtual bool ProdUI(int kind, WatchFile& file, int waits) = 0;
    // A copy of the record; with clear, its message and HID text are emptied afterwards.
    virtual ConnectionError GetLastError(bool clear) = 0;
    // Called from the watchdog's thread when an operation hangs.
    virtual void Timeout() = 0;
};
