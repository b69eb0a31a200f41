/*
 * Checks the small value types on their own: SessionID and WatchID equality and ordering, the
 * write queue and counters of FitnessFile, the request and answer flags of SessionSettings, the
 * fixed text and weight of each SessionError code, and the per-watch content memory of
 * DirListTracker. Each test builds its objects directly, with no watch or connection involved.
 * Only DirListTracker keeps state between calls, through static functions keyed by MUID, so its
 * test removes what it stores.
 */
#include "Tether/DirListTracker.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"
#include "Tether/WatchID.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

TEST(SessionIDTest, ComparesMuidsExactlyAndOrdersThem)
{
    // Ordering and equality compare the wide strings exactly, so "a" and "A" are different IDs.
    EXPECT_TRUE(SessionID(L"A") < SessionID(L"B"));
    EXPECT_FALSE(SessionID(L"B") < SessionID(L"A"));
    EXPECT_NE(SessionID(L"a"), SessionID(L"A"));
    EXPECT_EQ(SessionID(L"A"), SessionID(L"A"));
    EXPECT_EQ(SessionID().getUniqueWString(), L"");

    // As map keys, two SessionIDs built from the same string share one entry: the second W1
    // assignment overwrites 1 with 2, while w1 adds a second entry, giving size 2.
    std::map<SessionID, int> byWatch;
    byWatch[SessionID(L"W1")] = 1;
    byWatch[SessionID(L"W1")] = 2;
    byWatch[SessionID(L"w1")] = 3;
    EXPECT_EQ(byWatch.size(), 2u);
    EXPECT_EQ(byWatch[SessionID(L"W1")], 2);

    EXPECT_EQ(WatchID(L"X").getMUID(), L"X");
    EXPECT_TRUE(WatchID(L"X") == WatchID(L"X"));
    EXPECT_FALSE(WatchID(L"X") == WatchID(L"x"));
}

TEST(FitnessFileTest, QueuedWritesTakeTheirTurn)
{
    // getSize follows the head of the write queue, so after appends of 10, 20 and 30 it reads 10
    // until the head is dropped.
    FitnessFile file(QStringLiteral("0x00910001"), 5);
    file.appendWrite(10);
    file.appendWrite(20);
    file.appendWrite(30);
    EXPECT_EQ(file.getSize(), 10u);
    EXPECT_EQ(file.getWriteCount(), 3);
    EXPECT_EQ(file.getWriteSize(0), 10u);
    EXPECT_EQ(file.getWriteSize(1), 20u);
    EXPECT_EQ(file.getWriteSize(2), 30u);
    // Any index outside 0 to count-1, past the end or negative, answers 0 instead of failing.
    EXPECT_EQ(file.getWriteSize(3), 0u);
    EXPECT_EQ(file.getWriteSize(-1), 0u);

    const FitnessFile copy = file;  // the copy carries the queue along
    // Dropping the head moves the size to the next queued write, 20, and shortens only this
    // object's queue: the copy still sees 30 at index 2.
    file.decWriteCount();
    EXPECT_EQ(file.getSize(), 20u);
    EXPECT_EQ(file.getWriteSize(2), 0u);
    EXPECT_EQ(copy.getWriteSize(2), 30u);

    // Clearing keeps the size of the last head, 20; the next append starts a fresh queue whose
    // head sets the size to 7.
    file.clearWriteCount();
    EXPECT_EQ(file.getWriteCount(), 0);
    EXPECT_EQ(file.getSize(), 20u);
    EXPECT_EQ(file.getWriteSize(1), 0u);
    file.appendWrite(7);
    EXPECT_EQ(file.getSize(), 7u);
    EXPECT_EQ(file.getWriteCount(), 1);
}

TEST(FitnessFileTest, CountsReadsAndProgress)
{
    FitnessFile file;
    EXPECT_TRUE(file.getName().isEmpty());
    // The read count is a running sum of the changes: 2 then -1 leaves 1.
    file.chgReadCount(2);
    file.chgReadCount(-1);
    file.setBytesRead(100);
    file.setBytesWritten(50);
    EXPECT_EQ(file.getReadCount(), 1);
    EXPECT_EQ(file.getBytesRead(), 100u);
    EXPECT_EQ(file.getBytesWritten(), 50u);
}

TEST(SessionSettingsTest, RequestsChainAndAnswersRaiseFlags)
{
    SessionSettings request;
    // Each retreive call returns the object itself so requests chain, and each raises the flag
    // that has reports.
    request.retreiveBatteryInfo().retreiveTime();
    EXPECT_TRUE(request.hasBatteryInfo());
    EXPECT_TRUE(request.hasTime());

    SessionSettings answer;
    EXPECT_FALSE(answer.hasBatteryInfo());
    EXPECT_FALSE(answer.hasTime());
    // On the answer side each setter raises only its own flag, so time stays unset until setTime.
    answer.setBatteryInfo(87, true, false);
    EXPECT_TRUE(answer.hasBatteryInfo());
    EXPECT_FALSE(answer.hasTime());
    EXPECT_EQ(answer.getBatteryPercent(), 87);
    EXPECT_TRUE(answer.getBatteryCharging());
    EXPECT_FALSE(answer.getBatteryError());
    answer.setTime(1700000000);
    EXPECT_TRUE(answer.hasTime());
    EXPECT_EQ(answer.getTime(), 1700000000);
}

struct ErrorCase
{
    int type;
    const char* text;
    bool minor;
};

// Gives gtest a short name for each parameter, so a failing case prints its type number instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << "type " << c.type; }

class SessionErrorTextTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(SessionErrorTextTest, HasItsFixedTextAndWeight)
{
    const ErrorCase c = GetParam();
    const SessionError error(c.type, SessionID(L"W"), QString(), QString());
    EXPECT_EQ(error.getTypeString(), QString::fromLatin1(c.text));
    EXPECT_EQ(error.isMinor(), c.minor);
}

// Types 19 to 22 and 24 are the only minor ones; 25 and -1 fall back to "Unknown Error: " followed
// by the number.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, SessionErrorTextTest,
    ::testing::Values(ErrorCase{0, "No Error", false}, ErrorCase{1, "Device operation timedout", false},
                      ErrorCase{2, "Problem connecting device", false},
                      ErrorCase{3, "Request on disconnected device", false},
                      ErrorCase{4, "Error during read file", false}, ErrorCase{5, "Error during write file", false},
                      ErrorCase{6, "Error during delete file", false},
                      ErrorCase{7, "Error updating ephemeris", false},
                      ErrorCase{8, "Error checking ephemeris", false},
                      ErrorCase{9, "Error formatting device", false},
                      ErrorCase{10, "Error getting device info", false}, ErrorCase{11, "Error listing files", false},
                      ErrorCase{12, "Error rebooting device", false}, ErrorCase{13, "Error setting the time", false},
                      ErrorCase{14, "Error getting settings", false},
                      ErrorCase{15, "Error with format of file ID", false},
                      ErrorCase{16, "Error prodding the UI", false},
                      ErrorCase{17, "No file on device at all", false},
                      ErrorCase{18, "No files to read off device", false},
                      ErrorCase{19, "Read response, but no request", true},
                      ErrorCase{20, "Write response, but no request", true},
                      ErrorCase{21, "Read/Write for unknown file", true},
                      ErrorCase{22, "Concurrent diff writes to file", true},
                      ErrorCase{23, "Request on unknown session", false},
                      ErrorCase{24, "Timeout of update of ephemeris", true},
                      ErrorCase{25, "Unknown Error: 25", false}, ErrorCase{-1, "Unknown Error: -1", false}));

TEST(SessionErrorTest, ToStringJoinsMuidTypeInfoAndFile)
{
    const SessionError error(4, SessionID(L"SER123"), QStringLiteral("FileRead during read remote"),
                             QStringLiteral("0x00910001"));
    // toString joins the MUID, the type's text and the info string, then adds the file ID after
    // the word "file".
    EXPECT_EQ(error.toString(),
              QStringLiteral("SER123: ERROR: Error during read file (Info FileRead during read remote file 0x00910001)"));
    EXPECT_EQ(error.getID(), SessionID(L"SER123"));
    EXPECT_EQ(error.getFileID(), QStringLiteral("0x00910001"));

    const SessionError copy = error;
    EXPECT_EQ(copy.getType(), 4);
    EXPECT_EQ(copy.getInfoStr(), error.getInfoStr());
    EXPECT_EQ(SessionError().getType(), 0);
}

TEST(DirListTrackerTest, RemembersContentsPerWatch)
{
    const QByteArray activity("\x01\x02\x03 activity", 12);
    // The tracker knows nothing for a MUID before the first store.
    EXPECT_FALSE(DirListTracker::seenFileContents(L"TRACK-A", activity));

    DirListTracker::store(L"TRACK-A", activity);
    DirListTracker::store(L"TRACK-A", activity);
    EXPECT_TRUE(DirListTracker::seenFileContents(L"TRACK-A", activity));
    // Matching goes by byte contents, not by object: a separate copy is found, one extra byte is
    // not, and another MUID has a record of its own.
    EXPECT_TRUE(DirListTracker::seenFileContents(L"TRACK-A", QByteArray(activity.constData(), activity.size())));
    EXPECT_FALSE(DirListTracker::seenFileContents(L"TRACK-A", activity + "x"));
    EXPECT_FALSE(DirListTracker::seenFileContents(L"TRACK-B", activity));

    // Removing the MUID forgets its contents, which also keeps this static state out of later
    // tests.
    DirListTracker::remove(L"TRACK-A");
    EXPECT_FALSE(DirListTracker::seenFileContents(L"TRACK-A", activity));
}
