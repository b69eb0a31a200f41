#pragma once

// The activities the benchmarks read and export.
#include "support/activity/ActivityScenario.h"

#include <map>
#include <vector>

namespace BenchActivities
{
// A cycling file of the given hours: 1 Hz GPS with noise, a pause every 20 minutes, a GPS loss
// longer than the window every 30 minutes and a lap every hour. Made once per length.
inline const std::vector<unsigned char>& cyclingFile(int hours)
{
    static std::map<int, std::vector<unsigned char>> files;
    auto it = files.find(hours);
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
        if (minute % 30 == 20)
            ride.move(570, effort).move(30, lost);  // longer than the window of 10
        else
            ride.move(600, effort);
        if (minute % 20 == 10)
            ride.pause(60);
        if (minute % 60 == 50)
            ride.lap();
    }
    ride.end();
    return files.emplace(hours, ride.bytes()).first->second;
}
}
