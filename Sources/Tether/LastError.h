#pragma once

#include "Tether/ConnectionError.h"

#include <mutex>

// The last-error record of a watch connection. The session thread writes it while the
// watchdog's thread reads and clears it, so every access takes the record's own lock, held
// only for that access and never across a watch command.
class LastError
{
public:
    void setError(const std::wstring& message, const std::wstring& hidError);
    void setLastCommand(const std::wstring& command);
    // A copy of the record; with clear, the message and the HID text are emptied afterwards.
    ConnectionError get(bool clear);

private:
    std::mutex mMutex;
    ConnectionError mRecord;
};
