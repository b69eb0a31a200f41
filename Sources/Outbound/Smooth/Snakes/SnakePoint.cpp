/*
 * Turns a TraceSample and its local position into the constants the energies read, all computed
 * once in the constructor.
 */
#include "Outbound/Smooth/Snakes/SnakePoint.h"

#include "Outbound/Smooth/TraceSample.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
namespace
{
// 1 / (2 sigma^2) with sigma = spread / w; a zero weight switches the term off.
double gaussianCoefficient(double spread, double weight)
{
    // A zero weight gives coefficient 0, so exp(0) = 1 and the Gaussian part vanishes.
    if (weight == 0.0)
        return 0.0;
    const double sigma = spread / weight;
    return 1.0 / (2.0 * sigma * sigma);
}
}

SnakePoint::SnakePoint(const TraceSample* sample, double x, double y, bool qualityWeighted)
    : mSample(sample), mX(x), mY(y), mVx(sample->getSpeed() * std::cos(sample->getHeading())),
      mVy(sample->getSpeed() * std::sin(sample->getHeading())), mError(std::max(1.0, sample->getHorizontalError())),
      mQuality(sample->getQuality())
{
    // Example: error 1 gives 1.5, error 10 gives the floor of 0.2, and quality 50 gives 1.0.
    mWeight = qualityWeighted ? mQuality * 0.02 : std::max(0.2, 1.5 / mError);
    mB = gaussianCoefficient(2.0, mWeight);
    mC = gaussianCoefficient(4.0, mWeight);
    // Error 1 gives 1.0 and error 16 gives 1.75.
    mG = 0.75 + 0.25 * std::sqrt(mError);
}
}
}
