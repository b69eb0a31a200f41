/*
 * Collects one-second trace points in order and keeps a latitude/longitude bounding box of the
 * points that carry a fix. Every add may widen the box; nothing here ever shrinks it.
 */
#include "Outbound/Smooth/Trace.h"

#include <ctime>
#include <limits>
#include <utility>

namespace Smooth
{
// The box starts inverted, minima at +infinity and maxima at -infinity, so the first fix sets all
// four bounds; a trace without any fix keeps min above max.
Trace::Trace()
    : mStartTime(static_cast<std::int64_t>(std::time(nullptr))),
      mMinLatitude(std::numeric_limits<double>::infinity()), mMinLongitude(std::numeric_limits<double>::infinity()),
      mMaxLatitude(-std::numeric_limits<double>::infinity()), mMaxLongitude(-std::numeric_limits<double>::infinity())
{
}

void Trace::addPoint(const TracePoint& point)
{
    mPoints.push_back(point);
    widenBox(mPoints.back());
}

void Trace::addPoint(TracePoint&& point)
{
    mPoints.push_back(std::move(point));
    widenBox(mPoints.back());
}

void Trace::widenBox(const TracePoint& point)
{
    const TraceSample* sample = point.getSample();
    if (!sample)
        return;
    const double latitude = sample->getPosition().getLatitude();
    const double longitude = sample->getPosition().getLongitude();
    if (latitude < mMinLatitude)
        mMinLatitude = latitude;
    if (longitude < mMinLongitude)
        mMinLongitude = longitude;
    if (latitude > mMaxLatitude)
        mMaxLatitude = latitude;
    if (longitude > mMaxLongitude)
        mMaxLongitude = longitude;
}
}
