#pragma once

#include "Outbound/Workout/Position.h"

#include <cstdint>

namespace Smooth
{
// One GPS fix of a trace as the activity walk records it.
class TraceSample
{
public:
    // Fix kinds that never become snake points.
    static constexpr std::uint32_t KIND_NONE = 0;
    static constexpr std::uint32_t KIND_IGNORED = 4615;
    static constexpr std::uint32_t KIND_GPS = 1;

    TraceSample(std::uint32_t kind, const Position& position, double heading, double speed,
                double horizontalError, double verticalError, std::uint32_t sampleValue, std::int32_t quality);

    std::uint32_t getKind() const { return mKind; }
    const Position& getPosition() const { return mPosition; }
    // Radians, counter-clockwise from east.
    double getHeading() const { return mHeading; }
    // Metres per second.
    double getSpeed() const { return mSpeed; }
    double getHorizontalError() const { return mHorizontalError; }
    double getVerticalError() const { return mVerticalError; }
    std::uint32_t getSampleValue() const { return mSampleValue; }
    std::int32_t getQuality() const { return mQuality; }

private:
    std::uint32_t mKind;
    Position mPosition;
    double mHeading;
    double mSpeed;
    double mHorizontalError;
    double mVerticalError;
    std::uint32_t mSampleValue;
    std::int32_t mQuality;
};
}
