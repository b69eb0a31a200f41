#pragma once

#include <string>

// The watch connection's log, so that its detailed command trace can be switched off.
class ILogger
{
public:
    virtual ~ILogger() = default;
    virtual void LogError(unsigned int code, const char* where, const std::string& text) = 0;
    virtual void LogTrace(const char* where, const std::string& text) = 0;
    virtual void LogInformation(const char* where, const std::string& text) = 0;
};
