#pragma once

#include "Outbound/Smooth/TracePoint.h"

#include <cstdint>
#include <vector>

namespace Smooth
{
// A run of one-second points of a sport segment, gaps included, with the box of its fixes.
class Trace
{
public:
    // Starts at the current calendar time; the activity walk overrides it.
    Trace();

    void setStartTime(std::int64_t startTime) { mStartTime = startTime; }
    void setInterval(int interval) { mInterval = interval; }
    std::int64_t getStartTime() const { return mStartTime; }
    int getInterval() const { return mInterval; }

    // Modifiable so that the walk can drop trailing gaps; the box is not shrunk then.
    std::vector<TracePoint>& getPoints() { return mPoints; }
    const std::vector<TracePoint>& getPoints() const { return mPoints; }
    std::size_t size() const { return mPoints.size(); }

    // Copies, resp. takes, the point and widens the box by its fix, if any.
    void addPoint(const TracePoint& point);
    void addPoint(TracePoint&& point);

    double getMinLatitude() const { return mMinLatitude; }
    double getMinLongitude() const { return mMinLongitude; }
    double getMaxLatitude() const { return mMaxLatitude; }
    double getMaxLongitude() const { return mMaxLongitude; }

private:
    void widenBox(const TracePoint& point);

    std::int64_t mStartTime;
    int mInterval = 1000;
    std::vector<TracePoint> mPoints;
    double mMinLatitude;
    double mMinLongitude;
    double mMaxLatitude;
    double mMaxLongitude;
};
}
