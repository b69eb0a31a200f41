#pragma once

// The rides the benchmarks read and export, and the smoothing identity test checks.
#include "support/activity/ActivityScenario.h"

#include <map>
#include <utility>
#include <vector>

namespace BenchActivities
{
// How a ride of the given hours records its GPS.
enum class Gps
{
    // A pause every 20 minutes and a GPS loss longer than the window every 30 minutes: about
    // 1,200 points a trace.
    WithLosses,
    // Neither pauses nor losses: the whole ride is one trace.
    Continuous,
};

// A cycling file of the given hours at 1 Hz with GPS noise and a lap every hour, then one more
// minute, so that every hour is a closed lap that the lap-based writers (TCX) write out. Made
// once per length and kind.
inline const std::vector<unsigned char>& cyclingFile(int hours, Gps gps = Gps::WithLosses)
{
    static std::map<std::pair<int, Gps>, std::vector<unsigned char>> files;
    const std::pair<int, Gps> key(hours, gps);
    auto it = files.find(key);
    if (it != files.end())
        return it->second;

    ActivityTest::ScenarioSettings settings;
    settings.lengths = ActivityTest::ActivityFileWriter::knownLengths(settings.version);
    ActivityTest::ActivityScenario ride(settings);
    ActivityTest::Effort effort;
    effort.speed = 8.0;
    effort.cadence = 85;
    ActivityTest::Effort lost = effort;
    lost.gpsFix = false;
    ride.start(ActivityTest::CYCLING);
    for (int minute = 0; minute < hours * 60; minute += 10)
    {
        if (gps == Gps::WithLosses && minute % 30 == 20)
            ride.move(570, effort).move(30, lost);  // longer than the window of 10
        else
            ride.move(600, effort);
        if (gps == Gps::WithLosses && minute % 20 == 10)
            ride.pause(60);
        if (minute % 60 == 50)
            ride.lap();
    }
    ride.move(60, effort);
    ride.end();
    return files.emplace(key, ride.bytes()).first->second;
}
}
