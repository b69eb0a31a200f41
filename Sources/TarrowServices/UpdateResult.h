#pragma once

// The outcome of a firmware update and of a deregistration; signals carry it as an int.
namespace UpdateResult
{
enum Value
{
    OK = 0,
    WATCH_ERROR = 1,
    NETWORK_ERROR = 2,
    OTHER_ERROR = 3
};

// The value's name as log lines show it; "UNKNOWN" for any other number.
const char* text(int aResult);
} // namespace UpdateResult
