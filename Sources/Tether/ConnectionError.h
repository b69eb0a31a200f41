#pragma once

#include <string>

// What went wrong on a watch connection, as the session reports it.
struct ConnectionError
{
    std::wstring mMessage;      // what failed
    std::wstring mHidError;     // the HID library's last error text for the device
    std::wstring mLastCommand;  // the last protocol command attempted
};
