#pragma once

#include <exception>
#include <string>

namespace Smooth::Splines
{
// The one error type with which a trace's smoothing gives up; the activity model then passes
// the trace through unsmoothed.
class SplineCreationException : public std::exception
{
public:
    explicit SplineCreationException(const std::string& message) : mMessage(message) {}

    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    std::string mMessage;
};
}
