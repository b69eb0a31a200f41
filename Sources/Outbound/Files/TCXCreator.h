#pragma once

#include "Outbound/Workout/Position.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SummaryTracker;
class XMLOutput;
class XMLTextPrinter;

namespace Util
{
class DateTime;
}

namespace Workout
{
struct Lap;
class WorkoutInfo;
}

// Writes a parsed activity as a Training Center Database (version 2) document with the
// ActivityExtension speed and cadence elements, printed as it walks the activity. Every number
// is formatted here in the C locale; tinyxml2's own double conversions are never used.
class TCXCreator
{
public:
    TCXCreator();
    virtual ~TCXCreator();

    TCXCreator& setNotes(const std::string& text);

    // sportIndex -1 writes every sport segment, otherwise that one. Exceptions of the activity
    // model (std::out_of_range "Sport index" for a missing segment) pass to the caller, and out
    // is then left as it was.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity);
    // The same document into a file (local 8-bit name), in pieces. False when the file could not
    // be opened, wholly written or closed.
    bool createFile(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity);

    // Haversine distance in metres (not truncated).
    static double distanceBetween(const Position& a, const Position& b);

private:
    struct ClosedLap;
    struct LapWalk;

    void print(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity);
    void writeSegment(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity);
    void walkLaps(LapWalk& walk, XMLOutput* output);
    static ClosedLap closeLap(const SummaryTracker& tracker, std::int64_t seconds, const std::string& trigger);
    static void openLap(XMLTextPrinter& printer, std::int64_t seconds, const ClosedLap* lap);
    // The trackpoint's time and position, printed when printer is not null; counts the distance.
    void trackpoint(XMLTextPrinter* printer, const Util::DateTime& time, const Position& position);

    std::string mNotes;
    std::string mDeviceName;
    std::uint16_t mUnitId = 0;
    std::uint16_t mProductId = 0;
    std::string mApplicationName;
    Position mLastPosition;
    double mRunningDistance = 0.0;
};
