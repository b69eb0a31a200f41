/*
 * Sends each log line to an open file, to standard error when echo is set, and to a sink callback,
 * all held in one static state guarded by a mutex. Open moves an existing Log.txt to Log.prev.txt
 * and opens a new one for appending. write formats a UTC timestamp, the level, the code for
 * errors, the origin and the text, then hands the same line to each target under the lock,
 * flushing after each write. The Excerpt helpers cut long bodies and state how many bytes were
 * left out.
 */
#include "TarrowBase/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace
{
// A plain C stream rather than a QFile: lines come from threads Qt never made, and a QObject
// touched there is not safe.
struct LogState
{
    QMutex mutex;
    std::FILE* file = nullptr;
    QString path;
    bool echo = false;
    // The sink runs with the mutex held, so it must not call back into Logger.
    Logger::Sink sink;
};

LogState& state()
{
    static LogState s;
    return s;
}

void closeFile(LogState& s)
{
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
}

const char* levelName(Logger::Level level)
{
    switch (level)
    {
    case Logger::Trace: return "TRACE";
    case Logger::Information: return "INFO";
    case Logger::Warning: return "WARN";
    case Logger::Error: return "ERROR";
    }
    return "?";
}

QString leftOut(qint64 bytes) { return QStringLiteral("... (%1 more bytes not logged)").arg(bytes); }
}

void Logger::LogInformation(const char* where, const QString& text) { write(Information, 0, where, text); }
void Logger::LogEntry(const char* where) { write(Information, 0, where, QString()); }
void Logger::LogTrace(const char* where, const QString& text) { write(Trace, 0, where, text); }
void Logger::LogWarning(const char* where, const QString& text) { write(Warning, 0, where, text); }
void Logger::LogError(unsigned int code, const char* where, const QString& text) { write(Error, code, where, text); }

bool Logger::Open(const QString& folder)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    // An earlier file is closed first, so Open can be called again to move the log to another
    // folder.
    closeFile(s);
    QDir().mkpath(folder);
    const QString current = QDir(folder).filePath(QStringLiteral("Log.txt"));
    const QString previous = QDir(folder).filePath(QStringLiteral("Log.prev.txt"));
    // Only one earlier log is kept: the old Log.prev.txt is removed before the rename.
    if (QFileInfo::exists(current))
    {
        QFile::remove(previous);
        QFile::rename(current, previous);
    }
    // "a" appends, "b" is binary and "e" is glibc's close-on-exec flag.
    s.file = std::fopen(QFile::encodeName(current).constData(), "abe");
    if (!s.file)
        return false;
    // path is set only on success, so FilePath gives an empty string after a failed Open.
    s.path = current;
    return true;
}

void Logger::Close()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    closeFile(s);
}

QString Logger::FilePath()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.file ? s.path : QString();
}

void Logger::SetEchoToStandardError(bool echo)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.echo = echo;
}

void Logger::SetSink(Sink sink)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.sink = std::move(sink);
}

QString Logger::FormatLine(const Entry& entry, const QString& timestamp)
{
    QString line = timestamp + QLatin1Char(' ') + QLatin1String(levelName(entry.level));
    if (entry.level == Error)
        line += QLatin1Char(' ') + QString::number(entry.code);
    line += QLatin1Char(' ') + entry.where + QLatin1String(": ") + entry.text;
    return line;
}

QString Logger::Excerpt(const QByteArray& body)
{
    if (body.size() <= EXCERPT_BYTES)
        return QString::fromUtf8(body);
    int cut = EXCERPT_BYTES;
    // A continuation byte after the cut means a character split in two: keep all of it out.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(body.at(cut)) & 0xC0) == 0x80; ++back)
        --cut;
    // The count comes from the final cut, so the bytes of a character moved out by the loop are
    // counted as left out.
    return QString::fromUtf8(body.constData(), cut) + leftOut(body.size() - cut);
}

QString Logger::Excerpt(const QString& text)
{
    // No character takes more than three bytes per UTF-16 unit: a short text needs no copy.
    if (text.size() <= EXCERPT_BYTES / 3)
        return text;
    return Excerpt(text.toUtf8());
}

QString Logger::HexExcerpt(const QByteArray& body)
{
    // Each byte becomes two hex digits, so half the bytes keep the hex text within EXCERPT_BYTES
    // characters.
    const int shown = EXCERPT_BYTES / 2;
    if (body.size() <= shown)
        return QString::fromLatin1(body.toHex());
    return QString::fromLatin1(body.left(shown).toHex()) + leftOut(body.size() - shown);
}

void Logger::write(Level level, unsigned int code, const char* where, const QString& text)
{
    // A null where becomes an empty origin.
    const Entry entry{level, code, QString::fromUtf8(where ? where : ""), text};
    // The format string keeps numbers out of the user's locale.
    const QString timestamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    // All formatting happens before the lock is taken, so only the writes are serialized.
    const QByteArray line = FormatLine(entry, timestamp).toUtf8() + '\n';

    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file)
    {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), s.file);
        std::fflush(s.file);
    }
    if (s.echo)
    {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    if (s.sink)
        s.sink(entry);
}
