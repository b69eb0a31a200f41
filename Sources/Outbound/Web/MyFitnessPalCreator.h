#pragma once

#include <cstdint>
#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes the body that logs one sport segment as a cardio exercise in a MyFitnessPal diary: the
// user's access token, the exercise of MyFitnessPal's list that fits the sport and the average
// speed, and the segment's totals.
class MyFitnessPalCreator
{
public:
    explicit MyFitnessPalCreator(const std::string& accessToken);
    virtual ~MyFitnessPalCreator();

    // False when the segment does not exist. The samples are built on first use, so the activity
    // is read through a const reference but filled once.
    bool create(std::string& out, const Workout::WorkoutInfo& workout, int sportIndex);

    // The exercise for a sport code at an average speed in miles per hour; 0 for a sport that has
    // none. A speed that is not a number takes the fastest band of its sport.
    static std::uint64_t myFitnessPalExerciseId(int sport, float milesPerHour);
    // Every occurrence of token, left to right and without overlaps; an empty token changes nothing.
    static std::string replaceAll(const std::string& text, const std::string& token, const std::string& replacement);

private:
    std::string accessToken;
    std::string statusTemplate;
};
