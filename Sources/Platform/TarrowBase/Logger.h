#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The program's log. Static and safe to call from any thread; lines go to the log file once
// one is open, to standard error when asked, and to a sink when one is set (tests use it).
class Logger
{
public:
    enum Level { Trace, Information, Warning, Error };

    struct Entry
    {
        Level level;
        unsigned int code;
        QString where;
        QString text;
    };
    using Sink = std::function<void(const Entry&)>;

    static void LogInformation(const char* where, const QString& text);
    static void LogTrace(const char* where, const QString& text);
    static void LogWarning(const char* where, const QString& text);
    static void LogError(unsigned int code, const char* where, const QString& text);
    // An information line with no text: the mark of a slot or step being entered.
    static void LogEntry(const char* where);

    // Opens "Log.txt" in the folder, keeping the previous run's file as "Log.prev.txt".
    static bool Open(const QString& folder);
    static void Close();
    static QString FilePath();
    static void SetEchoToStandardError(bool echo);
    static void SetSink(Sink sink);

    static QString FormatLine(const Entry& entry, const QString& timestamp);

    // A body from outside (a service's reply, most often) as a log line or an error report may
    // carry it: its first EXCERPT_BYTES, cut between UTF-8 characters, then how many bytes were
    // left out. A broken or hostile service must not fill the disk through the log.
    static constexpr int EXCERPT_BYTES = 2048;
    static QString Excerpt(const QByteArray& body);
    // Counted in the text's UTF-8 bytes, as the body it came from.
    static QString Excerpt(const QString& text);
    // The same for a body logged as hex digits: those of its first EXCERPT_BYTES / 2 bytes.
    static QString HexExcerpt(const QByteArray& body);

private:
    static void write(Level level, unsigned int code, const char* where, const QString& text);
};
