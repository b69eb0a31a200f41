/*
 * Turns a transfer's done and total counts into the bar's range and value and an estimate of the
 * time left. The total grows by a fifth plus one for each golf exchange that runs alongside. A
 * report with nothing done restarts the elapsed clock, and later reports take their rate from that
 * clock. remainingText turns the estimated seconds into a sentence counted in whole minutes.
 */
#include "WatchWindow/TransferEstimate.h"

#include "TarrowBase/Logger.h"

#include <QCoreApplication>

#include <limits>

namespace
{
const int INT_MAX_VALUE = std::numeric_limits<int>::max();
}

TransferEstimate::Shown TransferEstimate::update(unsigned aDone, unsigned aTotal, bool aManifestActive,
                                                 bool aCourseSummaryActive)
{
    const char* where = "WatchMainWindow::setProgressBar";
    Logger::LogInformation(where, QStringLiteral("%1 of %2").arg(aDone).arg(aTotal));
    unsigned total = aTotal;
    if (aManifestActive)
    {
        // Integer fifth plus one, so even a zero total grows. For example 100 becomes 100 + 20 + 1
        // = 121, and with both exchanges active 121 becomes 121 + 24 + 1 = 146.
        total = total + total / 5 + 1;
        Logger::LogInformation(where, QStringLiteral("Processing manifest => inc max to %1").arg(total));
    }
    if (aCourseSummaryActive)
    {
        total = total + total / 5 + 1;
        Logger::LogInformation(where, QStringLiteral("Processing course summary => inc max to %1").arg(total));
    }
    Shown shown;
    // The bar counts in int: a total beyond its range is shown as full scale.
    shown.maximum = static_cast<int>(qMin<unsigned>(total, INT_MAX_VALUE));
    shown.value = static_cast<int>(qMin<unsigned>(aDone, INT_MAX_VALUE));
    // A report of nothing done marks the start. It returns before any rate is taken, so
    // remainingSecs stays 0.
    if (aDone == 0)
    {
        shown.started = true;
        iClock.restart();
        return shown;
    }
    // Before any zero report the clock is invalid, and under a millisecond rounds to 0 ms. Either
    // way there is no estimate.
    const double elapsed = iClock.isValid() ? iClock.elapsed() / 1000.0 : 0.0;
    if (elapsed == 0.0)
        return shown;
    // Example: 30 done after 10 s gives 3 per second. With a total of 121 that leaves (121 - 30) /
    // 3 = 30.3, shown as 30 s.
    const double rate = aDone / elapsed;
    if (rate != 0.0)
    {
        // More done than the total wraps to a long time, never past an int.
        const double left = (total - aDone) / rate;
        shown.remainingSecs = left < INT_MAX_VALUE ? static_cast<int>(left) : INT_MAX_VALUE;
    }
    return shown;
}

QString TransferEstimate::remainingText(int aRemainingSecs)
{
    // Whole minutes, truncated. 119 s gives 1 ("1 minute remaining"), 120 s gives "2 Minutes
    // Remaining", and 59 s or 0 gives "Less than a minute remaining".
    const int minutes = aRemainingSecs / 60;
    if (minutes > 1)
        return QCoreApplication::translate("WatchMainWindow", "%1 Minutes Remaining").arg(minutes);
    if (minutes == 1)
        return QCoreApplication::translate("WatchMainWindow", "1 minute remaining");
    return QCoreApplication::translate("WatchMainWindow", "Less than a minute remaining");
}
