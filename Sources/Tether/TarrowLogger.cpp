/*
 * Each method converts the std::string text with QString::fromStdString, as UTF-8, and passes it
 * with the code or location unchanged to the matching Logger call.
 */
#include "Tether/TarrowLogger.h"

#include "TarrowBase/Logger.h"

void TarrowLogger::LogError(unsigned int code, const char* where, const std::string& text)
{
    Logger::LogError(code, where, QString::fromStdString(text));
}

void TarrowLogger::LogTrace(const char* where, const std::string& text)
{
    Logger::LogTrace(where, QString::fromStdString(text));
}

void TarrowLogger::LogInformation(const char* where, const std::string& text)
{
    Logger::LogInformation(where, QString::fromStdString(text));
}
