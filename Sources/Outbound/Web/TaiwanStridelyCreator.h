#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// The upload body of the Taiwanese partner service: a JSON object with the activity's TCX
// document, gzip-compressed and Base64-encoded, and the partner's number for the sport.
class TaiwanStridelyCreator
{
public:
    TaiwanStridelyCreator();
    virtual ~TaiwanStridelyCreator();

    // sportIndex goes to the TCX writer as it is (-1: every segment); the sport type comes from
    // segment max(sportIndex, 0). False when the TCX document or its compression fails,
    // including a segment that the activity lacks.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity);

    // The partner's sport type, -1 for a sport it has no number for.
    static int taiwanSportType(int sport);
    // One gzip stream (header and CRC-32 trailer) of the text; false when zlib fails.
    static bool gzip(const std::string& text, std::string& compressed);

private:
    bool useCompactWriter = true;
    std::string title;
    std::string notes;
};
