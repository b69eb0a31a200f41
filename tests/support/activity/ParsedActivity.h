#pragma once

#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <memory>
#include <vector>

namespace ActivityTest
{
// Keeps a file's bytes alive with the activity parsed from them (the model does not copy them).
class ParsedActivity
{
public:
    Workout::WorkoutInfo& parse(const std::vector<unsigned char>& bytes, int mode = 0)
    {
        mInfo.reset();
        mBytes = bytes;
        mInfo = std::make_unique<Workout::WorkoutInfo>(mBytes.data(), static_cast<unsigned int>(mBytes.size()),
                                                      Workout::SmoothingOptions(mode, 10));
        return *mInfo;
    }

    Workout::WorkoutInfo& info() { return *mInfo; }

private:
    std::vector<unsigned char> mBytes;
    std::unique_ptr<Workout::WorkoutInfo> mInfo;
};
}
