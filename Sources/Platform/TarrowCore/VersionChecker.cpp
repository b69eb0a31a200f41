/*
 * Compares two dotted version texts part by part as 64-bit integers.
 */
#include "TarrowCore/VersionChecker.h"

#include <QStringList>

#include <algorithm>

int VersionChecker::compare(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const int parts = std::max(left.size(), right.size());
    for (int i = 0; i < parts; ++i)
    {
        // Past the end of the shorter list, and for text toLongLong cannot read, a part is 0:
        // "2.10" against "2.9" gives 1, and "2.x" equals "2.0".
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool VersionChecker::isOlder(const QString& a, const QString& b) { return compare(a, b) < 0; }
