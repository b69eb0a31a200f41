/*
 * Checks the logging helpers. OperationTrace writes an Enter line when built and an Exit line with
 * OK or FAIL when it leaves scope, reading the outcome through the bool pointer it was given.
 * NullLogger drops everything, while TarrowLogger passes level, code, source and text on to the
 * entries that LogCapture collects. LastError hands out and clears its error text but keeps the
 * last command, and does so consistently while another thread writes.
 */
#include "Tether/LastError.h"
#include "Tether/NullLogger.h"
#include "Tether/OperationTrace.h"
#include "Tether/TarrowLogger.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const QString where = QStringLiteral("KelmarUSBConnection::ReadFile");

bool traced(ILogger* logger, bool outcome)
{
    bool result = false;
    OperationTrace trace(logger, "KelmarUSBConnection::ReadFile", &result);
    // result is assigned after the trace is built and read when the trace is destroyed at return,
    // so the Exit line reports this outcome.
    result = outcome;
    return result;
}
}

TEST(SessionLoggingTest, TraceBracketsAnOperationWithItsOutcome)
{
    TarrowLogger logger;
    {
        LogCapture log;
        traced(&logger, true);
        EXPECT_EQ(log.texts(where), QStringList({QStringLiteral("Enter {"), QStringLiteral("Exit OK }")}));
        // The Enter line is logged at Trace level.
        EXPECT_EQ(log.entries().front().level, Logger::Trace);
    }
    {
        LogCapture log;
        traced(&logger, false);
        EXPECT_EQ(log.texts(where), QStringList({QStringLiteral("Enter {"), QStringLiteral("Exit FAIL }")}));
    }
    {
        LogCapture log;
        {
            // A null outcome pointer is logged as OK.
            OperationTrace trace(&logger, "KelmarUSBConnection::Timeout", nullptr);
        }
        EXPECT_EQ(log.texts(QStringLiteral("KelmarUSBConnection::Timeout")),
                  QStringList({QStringLiteral("Enter {"), QStringLiteral("Exit OK }")}));
    }
}

TEST(SessionLoggingTest, NullLoggerWritesNothing)
{
    LogCapture log;
    NullLogger logger;
    traced(&logger, false);
    logger.LogError(999, "KelmarUSBConnection::Timeout", "W: XXXXXX CONNECTION TIMEOUT XXXX");
    // Nothing reaches the capture, neither the trace lines nor the explicit error.
    EXPECT_TRUE(log.entries().empty());
}

TEST(SessionLoggingTest, TarrowLoggerForwardsLevelCodeAndSource)
{
    LogCapture log;
    TarrowLogger logger;
    logger.LogError(999, "KelmarUSBConnection::Timeout", "SER1: XXXXXX CONNECTION TIMEOUT XXXX");
    logger.LogInformation("Tether", "Skipping 0 length file 0x00910001");
    const std::vector<Logger::Entry> entries = log.entries();
    // One entry per call, in call order.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, Logger::Error);
    EXPECT_EQ(entries[0].code, 999u);
    EXPECT_EQ(entries[0].where, QStringLiteral("KelmarUSBConnection::Timeout"));
    EXPECT_EQ(entries[0].text, QStringLiteral("SER1: XXXXXX CONNECTION TIMEOUT XXXX"));
    EXPECT_EQ(entries[1].level, Logger::Information);
    EXPECT_EQ(entries[1].text, QStringLiteral("Skipping 0 length file 0x00910001"));
}

TEST(LastErrorTest, ClearingKeepsTheLastCommand)
{
    LastError record;
    record.setLastCommand(L"FileStat(file.mNumber, &stat)");
    record.setError(L"FileStat", L"hid says no");

    const ConnectionError kept = record.get(false);
    EXPECT_EQ(kept.mMessage, L"FileStat");
    EXPECT_EQ(kept.mHidError, L"hid says no");

    // get(true) returns the record and then clears message and HID text; the last command survives
    // the clearing.
    const ConnectionError taken = record.get(true);
    EXPECT_EQ(taken.mMessage, L"FileStat");
    EXPECT_EQ(taken.mLastCommand, L"FileStat(file.mNumber, &stat)");

    const ConnectionError after = record.get(false);
    EXPECT_TRUE(after.mMessage.empty());
    EXPECT_TRUE(after.mHidError.empty());
    EXPECT_EQ(after.mLastCommand, L"FileStat(file.mNumber, &stat)");
}

TEST(LastErrorTest, ReadersNeverSeeATornRecord)
{
    // The session thread writes while the watchdog thread reads and clears: every read must
    // show a message and HID text that were written together.
    LastError record;
    std::atomic<bool> stop{false};
    // The writer runs 20000 rounds and then raises stop, which ends the reader's loop.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
        {
            const std::wstring n = std::to_wstring(i);
            record.setError(L"message " + n, L"hid " + n);
            record.setLastCommand(L"command " + n);
        }
        stop = true;
    });
    int torn = 0;
    while (!stop)
    {
        // get(true) clears on each read, so the reader sees both empty records and fresh ones. A
        // record is torn when only one side is empty, or when the numbers differ. For example,
        // with i = 42, substr(8) of message 42 and substr(4) of hid 42 must both give 42.
        const ConnectionError e = record.get(true);
        if (e.mMessage.empty() != e.mHidError.empty())
            ++torn;
        else if (!e.mMessage.empty() && e.mMessage.substr(8) != e.mHidError.substr(4))
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}
