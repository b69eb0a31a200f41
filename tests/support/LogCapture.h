#pragma once

#include "TarrowBase/Logger.h"

#include <QMutex>
#include <QStringList>

#include <vector>

// Collects what the program logs while it lives; the log goes back to normal afterwards.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    std::vector<Logger::Entry> entries() const;
    // The texts logged under one source, in order.
    QStringList texts(const QString& where) const;
    bool contains(const QString& where, const QString& text) const;
    // The longest text logged: where a body floods the log, it shows here.
    QString longestText() const;

private:
    mutable QMutex mMutex;
    std::vector<Logger::Entry> mEntries;
};
