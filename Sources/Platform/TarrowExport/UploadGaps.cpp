#include "TarrowExport/UploadGaps.h"

#include <algorithm>

const QVector<int>& UploadGaps::defaultPollGaps()
{
    // About two minutes in all: long enough for the service to read a file, short enough that a
    // stuck upload goes back to the retry list soon.
    static const QVector<int> gaps{2, 3, 5, 10, 20, 30, 60};
    return gaps;
}

int UploadGaps::pollGap(const QVector<int>& aGaps, int aPoll)
{
    const QVector<int>& gaps = aGaps.isEmpty() ? defaultPollGaps() : aGaps;
    if (aPoll < 0 || aPoll >= gaps.size())
        return -1;
    for (int i = 0; i <= aPoll; ++i)
    {
        if (gaps.at(i) < 0)
            return -1;
    }
    return std::max(gaps.at(aPoll), 0);
}

int UploadGaps::retryGap(const QVector<int>& aGaps, int aAttempt)
{
    if (aGaps.isEmpty() || aAttempt < 0)
        return -1;
    const int last = std::min(aAttempt, aGaps.size() - 1);
    for (int i = 0; i <= last; ++i)
    {
        if (aGaps.at(i) < 0)
            return -1;
    }
    return std::max(aGaps.at(last), 1);
}

int UploadGaps::retryGap(const QList<int>& aGaps, int aAttempt)
{
    return retryGap(aGaps.toVector(), aAttempt);
}
