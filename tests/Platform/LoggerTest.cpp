/*
 * Tests the process-wide logger: the line format of each level, keeping the last run's file on a
 * new Open, whole lines under four writing threads, and the bounded excerpts of long bodies. Its
 * state is shared by all tests, so each one opens its own temporary folder and ends with Close.
 * FormatLine takes the stamp as an argument, so its output can be compared exactly.
 */
#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Empty parts are dropped, so the final line break adds no entry; a file that will not open gives
// an empty list.
QStringList lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}

TEST(LoggerTest, FormatsLevelCodeSourceAndText)
{
    const QString stamp = QStringLiteral("2026-12-14T05:31:43.123Z");
    // A code of 0 is left out of the line, while 999 below is printed between the level and the
    // source.
    EXPECT_EQ(Logger::FormatLine({Logger::Information, 0, QStringLiteral("Tether::onReadFile"), QStringLiteral("Enter { W1")}, stamp),
              QStringLiteral("2026-12-14T05:31:43.123Z INFO Tether::onReadFile: Enter { W1"));
    EXPECT_EQ(Logger::FormatLine({Logger::Error, 999, QStringLiteral("KelmarUSBConnection::Timeout"), QStringLiteral("x")}, stamp),
              QStringLiteral("2026-12-14T05:31:43.123Z ERROR 999 KelmarUSBConnection::Timeout: x"));
    EXPECT_EQ(Logger::FormatLine({Logger::Trace, 0, QStringLiteral("A::b"), QStringLiteral("t")}, stamp),
              QStringLiteral("2026-12-14T05:31:43.123Z TRACE A::b: t"));
    EXPECT_EQ(Logger::FormatLine({Logger::Warning, 0, QStringLiteral("A::b"), QStringLiteral("w")}, stamp),
              QStringLiteral("2026-12-14T05:31:43.123Z WARN A::b: w"));
}

TEST(LoggerTest, KeepsThePreviousRunsLog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(Logger::Open(folder.path()));
    Logger::LogInformation("Run::one", QStringLiteral("first run"));
    // Opening again in the same folder moves the first run's Log.txt to Log.prev.txt and starts a
    // fresh Log.txt.
    ASSERT_TRUE(Logger::Open(folder.path()));
    Logger::LogWarning("Run::two", QStringLiteral("second run"));
    EXPECT_EQ(Logger::FilePath(), QDir(folder.path()).filePath(QStringLiteral("Log.txt")));
    Logger::Close();
    // After Close this line goes to no file, so Log.txt still holds one line and FilePath is
    // empty.
    Logger::LogInformation("Run::three", QStringLiteral("after close"));

    const QStringList previous = lines(QDir(folder.path()).filePath(QStringLiteral("Log.prev.txt")));
    const QStringList current = lines(QDir(folder.path()).filePath(QStringLiteral("Log.txt")));
    ASSERT_EQ(previous.size(), 1);
    EXPECT_TRUE(previous[0].endsWith(QStringLiteral("INFO Run::one: first run")));
    ASSERT_EQ(current.size(), 1);
    EXPECT_TRUE(current[0].endsWith(QStringLiteral("WARN Run::two: second run")));
    EXPECT_TRUE(Logger::FilePath().isEmpty());
}

TEST(LoggerTest, LinesFromManyThreadsStayWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(Logger::Open(folder.path()));
    std::vector<std::thread> threads;
    // Four threads of 500 lines each must give exactly 2000 lines, every one with its head and its
    // 40 trailing x's, so writes from different threads never mix within a line.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                Logger::LogTrace("Thread::run", QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, QLatin1Char('x')));
        });
    for (std::thread& thread : threads)
        thread.join();
    Logger::Close();

    const QStringList written = lines(QDir(folder.path()).filePath(QStringLiteral("Log.txt")));
    ASSERT_EQ(written.size(), 2000);
    for (const QString& line : written)
        EXPECT_TRUE(line.contains(QStringLiteral(" TRACE Thread::run: thread ")) && line.endsWith(QString(40, QLatin1Char('x'))))
            << line.toStdString();
}

// Excerpts keep at most EXCERPT_BYTES bytes and never cut a character. For example, bound-1 a's,
// then a three-byte euro sign, then "tail" make bound+6 bytes. The euro sign would end past the
// cut, so it is left out whole, and the note counts 3+4=7 bytes not logged.
TEST(LoggerTest, ExcerptsKeepTheStartOfALongBodyInWholeCharacters)
{
    enum How
    {
        Bytes,
        Text,
        Hex
    };
    const int bound = Logger::EXCERPT_BYTES;
    const QByteArray as(bound, 'a');
    const QByteArray euro = "\xe2\x82\xac";  // three bytes
    // Two UTF-16 units but four bytes, so the text case shows the count is in UTF-8 bytes and not
    // in QString length.
    const QByteArray clef = "\xf0\x9d\x84\x9e";  // four bytes, two UTF-16 units
    const QString note = QStringLiteral("... (%1 more bytes not logged)");
    const struct
    {
        const char* what;
        How how;
        QByteArray body;
        QString shown;
    } cases[] = {
        {"empty", Bytes, QByteArray(), QString()},
        {"short", Bytes, "Invalid <html> \xc3\xa9", QStringLiteral("Invalid <html> \u00e9")},
        {"exactly the bound", Bytes, as, QString::fromLatin1(as)},
        {"one byte over", Bytes, as + 'b', QString::fromLatin1(as) + note.arg(1)},
        {"a character across the cut stays out whole", Bytes, as.left(bound - 1) + euro + "tail",
         QString::fromLatin1(as.left(bound - 1)) + note.arg(7)},
        {"a four-byte character across the cut", Bytes, as.left(bound - 2) + clef,
         QString::fromLatin1(as.left(bound - 2)) + note.arg(4)},
        {"a character ending at the cut stays in", Bytes, as.left(bound - 3) + euro + "zz",
         QString::fromLatin1(as.left(bound - 3)) + QString::fromUtf8(euro) + note.arg(2)},
        {"a text, counted in UTF-8", Text, as.left(bound - 1) + euro + euro,
         QString::fromLatin1(as.left(bound - 1)) + note.arg(6)},
        {"a short text", Text, euro + clef, QString::fromUtf8(euro + clef)},
        {"hex, short", Hex, "\x01\xff", QStringLiteral("01ff")},
        {"hex, half the bound", Hex, QByteArray(bound / 2, '\xab'), QStringLiteral("ab").repeated(bound / 2)},
        {"hex, over", Hex, QByteArray(bound / 2, '\x0f') + "\x01\x02",
         QStringLiteral("0f").repeated(bound / 2) + note.arg(2)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QString shown;
        switch (c.how)
        {
        case Bytes: shown = Logger::Excerpt(c.body); break;
        case Text: shown = Logger::Excerpt(QString::fromUtf8(c.body)); break;
        case Hex: shown = Logger::HexExcerpt(c.body); break;
        }
        // Compared as std::string so that a failure prints both texts readably.
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
    }
}
