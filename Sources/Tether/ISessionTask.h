#pragma once

#include <string>

// One queued piece of work of a watch session. The scheduler runs the lowest priority value
// first and deletes the task once it has run.
class ISessionTask
{
public:
    virtual ~ISessionTask() = default;
    virtual int GetPriority() const = 0;
    virtual void Run() = 0;
    // Run() ended with an exception: tell whoever waits for this work that it failed.
    virtual void ReportThrown(const std::string& what) { (void)what; }
};
