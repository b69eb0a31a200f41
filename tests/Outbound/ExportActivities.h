#pragma once

// Activities that the export tests share: each ends the way a watch ends them, with its last lap
// recorded a second after the last sample.
#include "support/activity/ActivityScenario.h"

namespace ExportActivities
{
// Six laps, two pauses, a GPS loss longer than the smoothing window and the last seconds without a
// fix.
inline ActivityTest::ActivityScenario sixLapRun()
{
    using namespace ActivityTest;
    ActivityScenario run;
    Effort lost;
    lost.gpsFix = false;
    run.start(RUNNING).move(100).lap().move(100).lap().pause(45).move(100).lap().move(60).move(20, lost).move(20);
    run.lap().move(100).pause(30).move(10).lap().move(94).move(6, lost).lap().end();
    return run;
}

// An open-water swim, a ride with cadence and a run, a lap closing each.
inline ActivityTest::ActivityScenario swimBikeRun()
{
    using namespace ActivityTest;
    Effort swimming;
    swimming.speed = 1.2;
    swimming.cadence = 30;
    Effort riding;
    riding.speed = 8.0;
    riding.cadence = 90;
    ActivityScenario race;
    race.start(GPS_SWIMMING).move(90, swimming).lap().start(CYCLING).move(120, riding).lap();
    race.start(RUNNING).move(90).lap().end();
    return race;
}

// Three laps on a treadmill with a pause in the second.
inline ActivityTest::ActivityScenario treadmillLaps()
{
    using namespace ActivityTest;
    ActivityScenario run;
    run.start(TREADMILL).treadmill(120).lap().treadmill(60).pause(30).treadmill(60).lap().treadmill(120).lap().end();
    return run;
}

inline ActivityTest::ActivityScenario poolSwim()
{
    using namespace ActivityTest;
    ActivityScenario swim;
    swim.poolSize(25).start(SWIMMING).swim(6, 25, 15).pause(20).swim(2, 30, 18).end();
    return swim;
}
}
