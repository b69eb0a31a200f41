#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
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
    ASSERT_TRUE(Logger::Open(folder.path()));
    Logger::LogWarning("Run::two", QStringLiteral("second run"));
    EXPECT_EQ(Logger::FilePath(), QDir(folder.path()).filePath(QStringLiteral("Log.txt")));
    Logger::Close();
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
