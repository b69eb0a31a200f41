/*
 * Holds the GPS smoothing settings and looks up speed limits per sport.
 */
#include "Outbound/Workout/SmoothingOptions.h"

namespace Workout
{
// An empty map is replaced by the default table, so a caller cannot ask for no per-sport limits.
SmoothingOptions::SmoothingOptions(int mode, int window, const std::map<int, double>& speedLimits)
    : mMode(mode), mWindow(window), mSpeedLimits(speedLimits.empty() ? defaultSpeedLimits() : speedLimits)
{
}

double SmoothingOptions::getSpeedLimit(int sport) const
{
    const auto found = mSpeedLimits.find(sport);
    // Codes absent from the map, such as 4 and 5 in the defaults, get 30 m/s.
    return found == mSpeedLimits.end() ? DEFAULT_SPEED_LIMIT : found->second;
}

std::map<int, double> SmoothingOptions::defaultSpeedLimits()
{
    // The two triathlon codes (4, 5) get no entry and fall back to the default.
    return {{0, 30.0}, {1, 55.55}, {2, 30.0}, {3, 30.0}, {7, 30.0},
            {8, 111.0}, {9, 30.0}, {10, 30.0}, {11, 55.55}};
}
}
