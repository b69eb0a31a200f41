#pragma once

#include "Tether/ILogger.h"

// Drops everything: the connection's trace when debugging is off.
class NullLogger : public ILogger
{
public:
    void LogError(unsigned int, const char*, const std::string&) override {}
    void LogTrace(const char*, const std::string&) override {}
    void LogInformation(const char*, const std::string&) override {}
};
