#pragma once

#include <cstdint>
#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes a parsed activity as a FIT activity file: file_id; per sport segment one record per
// sample with pause events, pool lengths and laps where they end; one session per segment; the
// activity last.
class FITCreator
{
public:
    // The watch's product id text. A hexadecimal number of 16 bits is taken as it is; the watch's
    // eight-digit little-endian form ("0x4c040000" for 1100) is read the way the watch means it;
    // anything else leaves the product number 0.
    explicit FITCreator(const std::string& productIdText);
    virtual ~FITCreator();

    std::uint16_t getProductNumber() const { return mProductNumber; }

    // False when the file cannot be opened, the activity has no segment or a segment has no
    // samples (nothing is written then), or the file cannot be finished. Exceptions of the
    // activity model pass to the caller.
    bool create(const std::string& path, const Workout::WorkoutInfo& activity);

    // Seconds since 1989-12-31 00:00:00 UTC of UTC seconds since 1970.
    static std::int64_t toFitTime(std::int64_t utcSeconds);
    // Degrees to semicircles, rounded to single precision first.
    static std::int32_t toSemicircles(double degrees);

private:
    std::uint16_t mProductNumber = 0;
};
