#pragma once

#include <QString>

// Compares dotted version texts ("2.2.8") number by number; a missing or non-numeric part counts
// as 0, so "2.2" equals "2.2.0".
class VersionChecker
{
public:
    // True when a is an older version than b.
    static bool isOlder(const QString& a, const QString& b);
    // Negative, 0 or positive as a is older than, equal to or newer than b.
    static int compare(const QString& a, const QString& b);
};
