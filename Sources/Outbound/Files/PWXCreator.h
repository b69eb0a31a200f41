#pragma once

#include "Outbound/Files/XMLNodeMaker.h"

#include <string>

class SummaryTracker;

namespace Workout
{
class WorkoutInfo;
}

// Writes a parsed activity as a PWX 1.0 workout document. Every number is formatted here in the
// C locale; tinyxml2's own double conversions are never used.
class PWXCreator : public XMLNodeMaker
{
public:
    PWXCreator();
    ~PWXCreator() override;

    // sportIndex -1 writes every sport segment, otherwise that one. Exceptions of the activity
    // model (std::out_of_range "Sport index" for a missing segment) pass to the caller.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity);

private:
    void writeSegment(tinyxml2::XMLElement* root, int sportIndex, const Workout::WorkoutInfo& activity);
    void makeSummaryData(tinyxml2::XMLElement* summary, const SummaryTracker& tracker);
    tinyxml2::XMLElement* makeMinMaxAvg(const std::string& name, double min, double max, double avg);
};
