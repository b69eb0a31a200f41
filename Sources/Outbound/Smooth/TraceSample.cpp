/*
 * Stores one recorded fix exactly as given: its kind, position, heading, speed, horizontal and
 * vertical error, a raw sample value and a quality, with no checks or conversion.
 */
#include "Outbound/Smooth/TraceSample.h"

namespace Smooth
{
TraceSample::TraceSample(std::uint32_t kind, const Position& position, double heading, double speed,
                         double horizontalError, double verticalError, std::uint32_t sampleValue,
                         std::int32_t quality)
    : mKind(kind), mPosition(position), mHeading(heading), mSpeed(speed), mHorizontalError(horizontalError),
      mVerticalError(verticalError), mSampleValue(sampleValue), mQuality(quality)
{
}
}
