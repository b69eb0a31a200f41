#pragma once

// The program itself run offscreen with folders of its own: starting it, its log lines and
// bounded waits for them.
#include "ShellFolders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

struct ProgramRun
{
    ShellFolders folders;
    // Variables set for the runs that follow, over the folders' own.
    QProcessEnvironment changes;
    // The runs' soft limit of open descriptors; 0 keeps the test's.
    int descriptorLimit = 0;

    // Standard error goes to the test's own unless kept (readAllStandardError).
    std::unique_ptr<QProcess> launch(const QStringList& arguments, bool keepStandardError = false) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = folders.environment();
        environment.insert(changes);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(keepStandardError ? QProcess::SeparateChannels
                                                         : QProcess::ForwardedErrorChannel);
        if (descriptorLimit > 0)
        {
            // The shell sets the limit and becomes the program.
            const QString script = QStringLiteral("ulimit -S -n %1 && exec \"$0\" \"$@\"").arg(descriptorLimit);
            process->start(QStringLiteral("/bin/sh"),
                           QStringList{QStringLiteral("-c"), script, QStringLiteral(QSD_PROGRAM)} + arguments);
        }
        else
        {
            process->start(QStringLiteral(QSD_PROGRAM), arguments);
        }
        return process;
    }

    // The log's lines as "<where>: <text>".
    QStringList logLines() const
    {
        QFile log(folders.userData() + QStringLiteral("/Log.txt"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& line : log.readAll().split('\n'))
        {
            // "<time> <LEVEL> <where>: <text>"
            const int level = line.indexOf(' ');
            const int where = line.indexOf(' ', level + 1);
            if (where > 0)
                lines << QString::fromUtf8(line.mid(where + 1));
        }
        return lines;
    }

    // Runs this process's events (a local server answers meanwhile) until the log holds the line.
    bool waitForLog(const QString& line, int milliseconds = 15000) const
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
        {
            if (logLines().contains(line))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    static bool waitForExit(QProcess& process, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        return process.state() == QProcess::NotRunning;
    }

    static void stop(QProcess* process)
    {
        if (process == nullptr || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!waitForExit(*process, 10000))
        {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

// Whether the lines appear in this order (others may come between); the first one missing or
// out of order is named.
inline ::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected)
{
    int at = -1;
    for (const QString& line : expected)
    {
        const int found = lines.indexOf(line, at + 1);
        if (found < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << line.toStdString();
        at = found;
    }
    return ::testing::AssertionSuccess();
}
