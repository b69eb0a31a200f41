#pragma once

#include <QElapsedTimer>
#include <QString>

// The progress of a watch's transfer as the window shows it: the bar's range, which grows by a
// fifth for each golf exchange that runs alongside, the bar's value, and the time left, estimated
// from the rate since the transfer started (a report of nothing done starts it again).
//
// Guarantees the window relies on:
// - The range and the value fit the bar's int, whatever the counts.
// - No time is estimated before the clock started or while nothing is done; more done than the
//   total gives a long time, never past an int.
// Knows no widget; the window carries the answer out.
class TransferEstimate
{
public:
    struct Shown
    {
        int maximum = 0;
        int value = 0;
        int remainingSecs = 0;  // 0: no estimate
        bool started = false;  // the transfer (and its spinner) starts now
    };

    Shown update(unsigned aDone, unsigned aTotal, bool aManifestActive, bool aCourseSummaryActive);
    // The text of the estimate.
    static QString remainingText(int aRemainingSecs);

private:
    QElapsedTimer iClock;
};
