#pragma once

#include <cstdint>

namespace Smooth
{
class TraceSample;

namespace Snakes
{
// What the energies know of one fix, in local metres.
class SnakePoint
{
public:
    // qualityWeighted: an earlier fix of the trace had a positive quality, so the weight comes
    // from this fix's quality rather than from its error.
    SnakePoint(const TraceSample* sample, double x, double y, bool qualityWeighted);

    const TraceSample* getSample() const { return mSample; }
    double getX() const { return mX; }
    double getY() const { return mY; }
    // Doppler displacement over one second.
    double getVx() const { return mVx; }
    double getVy() const { return mVy; }
    double getError() const { return mError; }
    std::int32_t getQuality() const { return mQuality; }
    double getWeight() const { return mWeight; }
    // Coefficients of Gaussians with standard deviations 2/w and 4/w.
    double getB() const { return mB; }
    double getC() const { return mC; }
    double getG() const { return mG; }

private:
    const TraceSample* mSample;
    double mX;
    double mY;
    double mVx;
    double mVy;
    double mError;
    std::int32_t mQuality;
    double mWeight;
    double mB;
    double mC;
    double mG;
};
}
}
