#pragma once

#include <string>

// What the platform tells the running program: sleep, wake, unhide and files to open.
class IApplicationNotifier
{
public:
    virtual ~IApplicationNotifier() = default;
    virtual void Unhide() = 0;
    virtual void SleepSignal() = 0;
    virtual void WakeSignal() = 0;
    virtual void OpenFile(const std::string& path) = 0;
};
