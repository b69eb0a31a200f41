#pragma once

#include "Outbound/Files/XMLNodeMaker.h"
#include "Outbound/Workout/Position.h"

#include <cstdint>
#include <string>

namespace Util
{
class DateTime;
}

namespace Workout
{
class WorkoutInfo;
}

// Writes a parsed activity as a Training Center Database (version 2) document with the
// ActivityExtension speed and cadence elements. Every number is formatted here in the C
// locale; tinyxml2's own double conversions are never used.
class TCXCreator : public XMLNodeMaker
{
public:
    TCXCreator();
    ~TCXCreator() override;

    TCXCreator& setNotes(const std::string& text);

    // sportIndex -1 writes every sport segment, otherwise that one. Exceptions of the activity
    // model (std::out_of_range "Sport index" for a missing segment) pass to the caller.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity);

    // Haversine distance in metres (not truncated).
    static double distanceBetween(const Position& a, const Position& b);

private:
    void writeSegment(tinyxml2::XMLElement* activities, int sportIndex, const Workout::WorkoutInfo& activity);
    tinyxml2::XMLElement* makeLap(std::int64_t seconds);
    tinyxml2::XMLElement* makeTrackpoint(const Util::DateTime& time, const Position& position);
    tinyxml2::XMLElement* makeValueNode(const std::string& name, double value);

    std::string mNotes;
    std::string mDeviceName;
    std::uint16_t mUnitId = 0;
    std::uint16_t mProductId = 0;
    std::string mApplicationName;
    Position mLastPosition;
    double mRunningDistance = 0.0;
};
