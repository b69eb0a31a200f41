#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Redirects std::cerr into a string for the lifetime of the object.
class StderrCapture
{
public:
    StderrCapture() : mOld(std::cerr.rdbuf(mBuffer.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(mOld); }
    std::string text() const { return mBuffer.str(); }

private:
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::ostringstream mBuffer;
    std::streambuf* mOld;
};
