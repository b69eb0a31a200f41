/*
 * Drives SessionFileDeleter against a Tether that watches an emulated folder holding three 20-byte
 * files for one watch. SetUp announces the device and waits for its device info. It then reads the
 * files and waits for the listing to finish, so each test starts from a session that knows those
 * three names. A test fills the deleter with a name prefix and an exclusion, calls start() and
 * checks the done(bool) it emits. Some tests wait for the real deletions; others feed reports
 * straight into onDeletedFile and onSessionError.
 */
#include "Tether/FitnessFileInfo.h"
#include "Tether/SessionFileDeleter.h"
#include "Tether/Tether.h"

#include "support/EmulatedWatchFolder.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
const QString MUID = QStringLiteral("SYSTEST_DEL");
const SessionID ID(MUID.toStdWString());

class SessionFileDeleterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        watches.addWatch(MUID);
        for (const char* name : {"0x00b00000", "0x00b00004", "0x00b10003"})
            watches.writeFile(MUID, QString::fromLatin1(name), QByteArray(20, 'g'));
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        // A direct connection runs onDeviceAdded here and now, but the device info it leads to
        // still has to be waited for.
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(ID.getUniqueWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor(info, 1));
        QSignalSpy allRead(relay, &TetherSignalRelay::sessionFilesRead);
        // Waiting for sessionFilesRead means every test starts with the full listing of the three
        // names.
        tether->onReadFiles(ID);
        ASSERT_TRUE(waitFor(allRead, 1));
    }

    void TearDown() override
    {
        delete tether;
        // Deliver what the sessions posted while winding down, so nothing is left queued.
        QCoreApplication::sendPostedEvents();
        // A plain sendPostedEvents() call does not deliver DeferredDelete, so a second call
        // flushes objects scheduled with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deleted only after the flush, so the relay still exists while the posted events are
        // delivered.
        delete relay;
    }

    EmulatedWatchFolder watches;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
};
}

TEST_F(SessionFileDeleterTest, DeletesWhatMatchesAndNotWhatIsExcluded)
{
    SessionFileDeleter deleter(ID, tether);
    QSignalSpy done(&deleter, &SessionFileDeleter::done);
    // An upper-cased prefix with the course summary name as the exclusion; the checks below pin
    // which of SetUp's three names that selects.
    deleter.addFilesToDelete(FitnessFileInfo::getGolfFilePrefix().toUpper(),
                             QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
    deleter.start();
    ASSERT_TRUE(waitFor(done, 1));
    // done's only argument is the success flag of the run.
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00b00000")));
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x00b00004")));
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00b10003")));

    // Finished: later reports no longer reach it.
    emit tether->sessionDeletedFile(ID, QStringLiteral("0x00b00004"));
    emit tether->sessionError(SessionError(6, ID, QString(), QStringLiteral("0x00b00004")));
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SessionFileDeleterTest, NothingCollectedFinishesAtOnce)
{
    SessionFileDeleter deleter(ID, tether);
    QSignalSpy done(&deleter, &SessionFileDeleter::done);
    // No name in the listing starts with this prefix, so start() emits done(true) before it
    // returns, with no event loop turn needed.
    deleter.addFilesToDelete(QStringLiteral("0x00c0"), QString());
    deleter.start();
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
}

TEST_F(SessionFileDeleterTest, ReportsFromOtherWatchesMinorErrorsAndRepeatsDoNotEndTheRun)
{
    SessionFileDeleter deleter(ID, tether);
    QSignalSpy done(&deleter, &SessionFileDeleter::done);
    // The two calls add up: the prefix picks 0x00b10003 and the full name picks 0x00b00000, so two
    // deletions must be confirmed.
    deleter.addFilesToDelete(QStringLiteral("0x00b1"), QString());
    deleter.addFilesToDelete(QStringLiteral("0x00b00000"), QString());
    deleter.start();
    const SessionID other(L"OTHER");
    // Reports for another SessionID are ignored, even when they name a file of the set.
    deleter.onDeletedFile(other, QStringLiteral("0x00b00000"));
    deleter.onSessionError(SessionError(6, other, QString(), QStringLiteral("0x00b00000")));
    // Type 21 is a minor error and does not end the run, although its file is in the set.
    deleter.onSessionError(SessionError(21, ID, QStringLiteral("Read/Write for unknown file"), QStringLiteral("0x00B10003")));
    // A type 6 error for a file outside the set is ignored.
    deleter.onSessionError(SessionError(6, ID, QString(), QStringLiteral("0x00910001")));
    // The same deletion is reported twice in two letter cases; the second report must not count as
    // another file.
    deleter.onDeletedFile(ID, QStringLiteral("0x00B00000"));
    deleter.onDeletedFile(ID, QStringLiteral("0x00b00000"));
    EXPECT_EQ(done.count(), 0) << "one file still to go";
    deleter.onDeletedFile(ID, QStringLiteral("0x00b10003"));
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
    // The watch's own reports of the queued deletions arrive after the run: ignored.
    QTest::qWait(300);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SessionFileDeleterTest, AnErrorForAFileOfTheSetEndsTheRun)
{
    SessionFileDeleter deleter(ID, tether);
    QSignalSpy done(&deleter, &SessionFileDeleter::done);
    deleter.addFilesToDelete(QStringLiteral("0x00b"), QString());
    deleter.start();
    // A type 6 error naming a set file in upper case ends the run at once with done(false), before
    // any event loop turn.
    deleter.onSessionError(SessionError(6, ID, QStringLiteral("FileDelete"), QStringLiteral("0x00B00004")));
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.first().at(0).toBool());

    // It can be filled and run again.
    deleter.addFilesToDelete(QStringLiteral("0x00b10003"), QString());
    deleter.start();
    ASSERT_TRUE(waitFor(done, 2));
    EXPECT_TRUE(done.last().at(0).toBool());
}

TEST_F(SessionFileDeleterTest, AnErrorReportedWhileQueueingStopsTheQueueing)
{
    SessionFileDeleter deleter(ID, tether);
    QSignalSpy done(&deleter, &SessionFileDeleter::done);
    deleter.addFilesToDelete(QStringLiteral("0x00b"), QString());
    // The watch leaves: every deletion is refused at once, inside start().
    QMetaObject::invokeMethod(tether, "onDeviceRemoved", Qt::DirectConnection,
                              Q_ARG(DeviceDetails, DeviceDetails(ID.getUniqueWString(), 0x1390, 0x7474, 0)));
    // The spy is made after the removal, so it counts only errors raised inside start().
    QSignalSpy errors(tether, &Tether::sessionError);
    deleter.start();
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.first().at(0).toBool());
    EXPECT_EQ(errors.count(), 1) << "no deletion is queued after the run ended";
    // The single error is of type 23, the refusal seen once the watch has gone.
    EXPECT_EQ(errors.first().at(0).value<SessionError>().getType(), 23);
}
