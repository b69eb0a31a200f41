#pragma once

#include <string>

class SummaryTracker;
class XMLOutput;
class XMLTextPrinter;

namespace Workout
{
class WorkoutInfo;
}

// Writes a parsed activity as a PWX 1.0 workout document, printed as it walks the activity.
// Every number is formatted here in the C locale; tinyxml2's own double conversions are never
// used.
class PWXCreator
{
public:
    PWXCreator();
    virtual ~PWXCreator();

    // sportIndex -1 writes every sport segment, otherwise that one. Exceptions of the activity
    // model (std::out_of_range "Sport index" for a missing segment) pass to the caller, and out
    // is then left as it was.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity);
    // The same document into a file (local 8-bit name), in pieces. False when the file could not
    // be opened, wholly written or closed.
    bool createFile(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity);

private:
    void print(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity);
    void writeSegment(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity);
    static void printSummaryData(XMLTextPrinter& printer, const SummaryTracker& tracker);
    static void printMinMaxAvg(XMLTextPrinter& printer, const char* name, double min, double max, double avg);
};
