/*
 * Routes every Logger entry into a mutex-guarded list from construction until destruction, when
 * the sink is cleared. Each query first takes a copy through entries(), so filtering never holds
 * the lock.
 */
#include "LogCapture.h"

#include <QMutexLocker>

LogCapture::LogCapture()
{
    Logger::SetSink([this](const Logger::Entry& entry) {
        QMutexLocker lock(&mMutex);
        mEntries.push_back(entry);
    });
}

LogCapture::~LogCapture() { Logger::SetSink(nullptr); }

std::vector<Logger::Entry> LogCapture::entries() const
{
    QMutexLocker lock(&mMutex);
    return mEntries;
}

QStringList LogCapture::texts(const QString& where) const
{
    QStringList result;
    for (const Logger::Entry& entry : entries())
        if (entry.where == where)
            result << entry.text;
    return result;
}

bool LogCapture::contains(const QString& where, const QString& text) const { return texts(where).contains(text); }

QString LogCapture::longestText() const
{
    QString longest;
    for (const Logger::Entry& entry : entries())
        if (entry.text.size() > longest.size())
            longest = entry.text;
    return longest;
}
