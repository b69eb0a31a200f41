/*
 * Keeps one connection's error record and hands out copies of it, each access taken under the
 * record's mutex so the session and watchdog threads never touch it at once.
 */
#include "Tether/LastError.h"

void LastError::setError(const std::wstring& message, const std::wstring& hidError)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecord.mMessage = message;
    mRecord.mHidError = hidError;
}

void LastError::setLastCommand(const std::wstring& command)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecord.mLastCommand = command;
}

ConnectionError LastError::get(bool clear)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The copy is taken before clearing, so the caller still gets the message and HID text; the
    // last command survives every clear.
    ConnectionError copy = mRecord;
    if (clear)
    {
        mRecord.mMessage.clear();
        mRecord.mHidError.clear();
    }
    return copy;
}
