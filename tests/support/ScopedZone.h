#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

// Sets TZ for the life of the object and puts back what was there.
class ScopedZone
{
public:
    explicit ScopedZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ"))
            mPrevious = std::make_unique<std::string>(previous);
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone()
    {
        if (mPrevious)
            setenv("TZ", mPrevious->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::unique_ptr<std::string> mPrevious;
};
