#pragma once

#include "Tether/ILogger.h"

// Forwards the connection's trace to the program's log.
class TarrowLogger : public ILogger
{
public:
    void LogError(unsigned int code, const char* where, const std::string& text) override;
    void LogTrace(const char* where, const std::string& text) override;
    void LogInformation(const char* where, const std::string& text) override;
};
