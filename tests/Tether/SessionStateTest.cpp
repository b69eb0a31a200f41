/*
 * Exercises SessionState, the per-session record of known files and of the byte-weighted batch of
 * jobs outstanding on them. Each test drives it through request calls, result and progress
 * reports, listings and the ephemeris update. It then checks the file list through describe(),
 * progress through GetJobsProgress, and the signals through SignalLog, which records them in
 * emission order. The last test checks that slots may call back into the state from inside each
 * signal it emits.
 */
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"
#include "Tether/SessionState.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A fresh state already lists this file with size 5000, and the ephemeris update reads it.
const QString EPH = QStringLiteral("EphUpdateAtv");
const QString A = QStringLiteral("0x00910001");
const QString B = QStringLiteral("0x00910002");
const QString C = QStringLiteral("0x00910003");
const QString D = QStringLiteral("0x00910004");
const QString UNLISTED = QStringLiteral("0x00910099");
// Writes to this exact lower-case name weigh 100 more than other writes of the same size, as the
// write test shows.
const QString GOLF = QStringLiteral("0x00b00005");

using Events = std::vector<std::string>;
using Progress = std::pair<unsigned int, unsigned int>;  // done, total

// A file as a listing reports it; reads > 0 marks it for reading.
FitnessFile listed(const QString& name, unsigned int size, int reads = 0)
{
    FitnessFile file(name, size);
    file.chgReadCount(reads);
    return file;
}

Progress progressOf(const SessionState& state)
{
    // Sentinels: if GetJobsProgress left an output untouched, the result would show these instead
    // of a real count.
    unsigned int done = 0xDEAD;
    unsigned int total = 0xBEEF;
    state.GetJobsProgress(done, total);
    return {done, total};
}

std::string describe(const FitnessFile& file)
{
    std::string text = file.getName().toStdString() + " " + std::to_string(file.getSize()) + " r" +
        std::to_string(file.getReadCount()) + " w" + std::to_string(file.getWriteCount());
    // Write sizes appear only when more than one write is queued, e.g. 0x00910001 100 r0 w2
    // [100,40] br0 bw0.
    if (file.getWriteCount() > 1)
    {
        text += " [";
        for (int i = 0; i < file.getWriteCount(); ++i)
            text += (i ? "," : "") + std::to_string(file.getWriteSize(i));
        text += "]";
    }
    return text + " br" + std::to_string(file.getBytesRead()) + " bw" + std::to_string(file.getBytesWritten());
}

std::vector<std::string> describe(const QVector<FitnessFile>& files)
{
    std::vector<std::string> lines;
    for (const FitnessFile& file : files)
        lines.push_back(describe(file));
    return lines;
}

FitnessFile fileOf(const SessionState& state, const QString& name)
{
    for (const FitnessFile& file : state.getFileList())
    {
        if (file.getName() == name)
            return file;
    }
    // Reports the miss and returns a default file, so the caller's comparison fails instead of the
    // test stopping.
    ADD_FAILURE() << name.toStdString() << " is not in the file list";
    return FitnessFile();
}

// Every signal of one state, in the order emitted.
class SignalLog
{
public:
    // Lambdas connected without a context object run directly, so each event is recorded during
    // the emission and in emission order.
    SignalLog(SessionState& state, const SessionID& id) : mId(id)
    {
        QObject::connect(&state, &SessionState::sessionStartedJobs,
                         [this](const SessionID& from, size_t total) { add(from, "started " + std::to_string(total)); });
        QObject::connect(&state, &SessionState::sessionFinishedJobs,
                         [this](const SessionID& from, size_t total) { add(from, "finished " + std::to_string(total)); });
        QObject::connect(&state, &SessionState::sessionFilesRead, [this](const SessionID& from) { add(from, "filesRead"); });
        QObject::connect(&state, &SessionState::sessionError, [this](const SessionError& error) {
            lastError = error;
            add(error.getID(), "error " + std::to_string(error.getType()) + " " + error.getInfoStr().toStdString() + " " +
                                   error.getFileID().toStdString());
        });
    }

    Events take()
    {
        // Swapping empties the log, so each check sees only what happened since the previous
        // take().
        Events taken;
        taken.swap(mEvents);
        return taken;
    }

    SessionError lastError;

private:
    void add(const SessionID& from, std::string text)
    {
        // Tagging foreign IDs makes a check fail visibly when a signal carries the wrong
        // SessionID.
        if (from != mId)
            text += " (other session)";
        mEvents.push_back(std::move(text));
    }

    SessionID mId;
    Events mEvents;
};

// One state with its signal log; verified writes unless asked otherwise.
struct Session
{
    // Members are built in declaration order: id before state, which needs it, and log after
    // state, because log connects to state in its constructor.
    explicit Session(bool verifyWrites = true) : state(nullptr, id, verifyWrites), log(state, id) {}

    const SessionID id{L"MUID-0001"};
    SessionState state;
    SignalLog log;
};

class SessionStateTest : public ::testing::Test
{
protected:
    Session mSession;
    SessionState& mState = mSession.state;
    SignalLog& mLog = mSession.log;
};

TEST_F(SessionStateTest, NewStateHoldsOnlyTheEphemerisFile)
{
    EXPECT_EQ(describe(mState.getFileList()), (std::vector<std::string>{"EphUpdateAtv 5000 r0 w0 br0 bw0"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 0));
    EXPECT_FALSE(mState.IsEphemerisUpdateActive());
    EXPECT_EQ(mState.GetEphemerisCheckCount(), 0);

    // Requests for files it does not know record nothing and go unremarked.
    mState.RequestRead(A);
    mState.RequestDelete(EPH);
    EXPECT_EQ(describe(mState.getFileList()), (std::vector<std::string>{"EphUpdateAtv 5000 r0 w0 br0 bw0"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 0));
    EXPECT_TRUE(mLog.take().empty());
}

TEST_F(SessionStateTest, FormattedForgetsEverything)
{
    // The listing marks one read of A; then a write of B and an ephemeris update are started, and
    // a check is recorded, before everything is wiped.
    mState.FilesListed({listed(A, 1000, 1)});
    mState.RequestWrite(B, 10);
    mState.StartUpdateEphemeris();
    mState.CheckedEphemeris();
    mLog.take();

    mState.Formatted();
    EXPECT_EQ(describe(mState.getFileList()), (std::vector<std::string>{"EphUpdateAtv 5000 r0 w0 br0 bw0"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 0));
    EXPECT_FALSE(mState.IsEphemerisUpdateActive());
    EXPECT_EQ(mState.GetEphemerisCheckCount(), 0);
    EXPECT_TRUE(mLog.take().empty());

    // The two reads of the old listing are no longer awaited either.
    mState.FileRead(UNLISTED);
    // Were the listing's read still awaited, an unlisted read would count it down and emit
    // filesRead, as in the join test below; here only errors appear.
    mState.FileRead(UNLISTED);
    EXPECT_EQ(mLog.take(), (Events{"error 21 Read unknown file 0x00910099", "error 21 Read unknown file 0x00910099"}));
}

TEST_F(SessionStateTest, ReadsOfListedFilesFormOneBatch)
{
    mState.FilesListed({listed(A, 1000), listed(B, 500)});
    // A listing with no reads marked still reports a started batch of 0 bytes; the next request
    // opens a fresh batch.
    EXPECT_EQ(mLog.take(), (Events{"started 0"}));
    EXPECT_EQ(describe(mState.getFileList()),
              (std::vector<std::string>{"0x00910001 1000 r0 w0 br0 bw0", "0x00910002 500 r0 w0 br0 bw0",
                                        "EphUpdateAtv 5000 r0 w0 br0 bw0"}));

    mState.RequestRead(A);
    // started carries the total at the moment the batch opened: 1000. B then raises the total to
    // 1500 without a new signal.
    EXPECT_EQ(mLog.take(), (Events{"started 1000"}));
    mState.RequestRead(B);
    EXPECT_TRUE(mLog.take().empty());
    EXPECT_EQ(progressOf(mState), Progress(0, 1500));

    mState.FileRead(A);
    EXPECT_TRUE(mLog.take().empty());
    EXPECT_EQ(progressOf(mState), Progress(1000, 1500));
    mState.FileRead(B);
    EXPECT_EQ(mLog.take(), (Events{"finished 1500"}));
    EXPECT_EQ(progressOf(mState), Progress(1500, 1500));

    // The next request starts a batch of its own.
    mState.RequestRead(B);
    EXPECT_EQ(mLog.take(), (Events{"started 500"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 500));
}

// A verified write of 100 weighs 200 and an unverified one 100. The GOLF name adds 100 to either,
// and that match is case sensitive.
TEST(SessionStateWriteTest, WritesWeighByVerificationAndGolfPayload)
{
    struct Case
    {
        const char* name;
        bool verify;
        QString fileId;
        unsigned int total;
    };
    const Case cases[] = {
        {"verified", true, A, 200},
        {"verified golf payload", true, GOLF, 300},
        {"unverified", false, A, 100},
        {"unverified golf payload", false, GOLF, 200},
        {"golf payload name in upper case is another file", true, QStringLiteral("0x00B00005"), 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session session(c.verify);
        session.state.RequestWrite(c.fileId, 100);
        EXPECT_EQ(session.log.take(), (Events{"started " + std::to_string(c.total)}));
        EXPECT_EQ(progressOf(session.state), Progress(0, c.total));
        // RequestWrite adds a name the list lacked, sized by the write.
        EXPECT_EQ(describe(fileOf(session.state, c.fileId)), c.fileId.toStdString() + " 100 r0 w1 br0 bw0");

        session.state.FileWritten(c.fileId);
        EXPECT_EQ(session.log.take(), (Events{"finished " + std::to_string(c.total)}));
    }
}

TEST_F(SessionStateTest, QueuedWritesCountWithTheirOwnSizes)
{
    mState.FilesListed({listed(A, 1000)});
    mLog.take();

    mState.RequestWrite(A, 100);
    mState.RequestWrite(A, 40);
    // A verified write weighs twice its size: 2 x 100 + 2 x 40 = 280. started shows only 200
    // because just the first write was in the batch when it opened.
    EXPECT_EQ(mLog.take(), (Events{"started 200"}));
    EXPECT_EQ(describe(fileOf(mState, A)), "0x00910001 100 r0 w2 [100,40] br0 bw0");
    EXPECT_EQ(progressOf(mState), Progress(0, 280));

    mState.WriteProgress(A, 60, 100);
    EXPECT_EQ(progressOf(mState), Progress(60, 280));
    // Completing the first write credits its full 200, although only 60 were reported. The file's
    // size then becomes the next queued write's 40.
    mState.FileWritten(A);
    EXPECT_TRUE(mLog.take().empty());
    EXPECT_EQ(describe(fileOf(mState, A)), "0x00910001 40 r0 w1 br0 bw0");
    EXPECT_EQ(progressOf(mState), Progress(200, 280));

    mState.FileWritten(A);
    EXPECT_EQ(mLog.take(), (Events{"finished 280"}));
}

TEST(SessionStateErrorTest, ResultsMatchingNoRequestAreMinorErrors)
{
    struct Case
    {
        const char* name;
        std::function<void(SessionState&)> act;
        std::string event;
    };
    const Case cases[] = {
        {"read never asked for", [](SessionState& s) { s.FileRead(A); },
         "error 19 No request for file 0x00910001"},
        {"write never asked for", [](SessionState& s) { s.FileWritten(A); },
         "error 20 No request for file 0x00910001"},
        {"read of unknown file", [](SessionState& s) { s.FileRead(UNLISTED); },
         "error 21 Read unknown file 0x00910099"},
        {"write of unknown file", [](SessionState& s) { s.FileWritten(UNLISTED); },
         "error 21 Write unknown file 0x00910099"},
        {"delete of unknown file", [](SessionState& s) { s.FileDeleted(UNLISTED); },
         "error 21 Delete for unknown file 0x00910099"},
        {"read progress of unknown file", [](SessionState& s) { s.ReadProgress(UNLISTED, 10, 20); },
         "error 21 Read progress for unknown file 0x00910099"},
        {"write progress of unknown file", [](SessionState& s) { s.WriteProgress(UNLISTED, 10, 20); },
         "error 21 Write progress for unknown file 0x00910099"},
        {"failed read of unknown file", [](SessionState& s) { s.FileError(UNLISTED, 4); },
         "error 21 Read unknown file 0x00910099"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session session;
        // Each case starts with B's read at 100 of 500. The unmatched call must add one minor
        // error and change neither the file list nor this progress.
        session.state.FilesListed({listed(A, 1000), listed(B, 500)});
        session.state.RequestRead(B);
        session.state.ReadProgress(B, 100, 500);
        session.log.take();
        const std::vector<std::string> filesBefore = describe(session.state.getFileList());

        c.act(session.state);
        EXPECT_EQ(session.log.take(), (Events{c.event}));
        EXPECT_TRUE(session.log.lastError.isMinor());
        EXPECT_EQ(describe(session.state.getFileList()), filesBefore);
        EXPECT_EQ(progressOf(session.state), Progress(100, 500));
    }
}

TEST_F(SessionStateTest, FilesReadFollowsTheLastReadOfAListing)
{
    // Three marked reads open one batch of 100 + 200 + 300 = 600 bytes.
    mState.FilesListed({listed(A, 100, 1), listed(B, 200, 1), listed(C, 300, 1)});
    EXPECT_EQ(mLog.take(), (Events{"started 600"}));

    mState.FileRead(A);
    mState.FileRead(B);
    EXPECT_TRUE(mLog.take().empty());
    mState.FileRead(C);
    EXPECT_EQ(mLog.take(), (Events{"finished 600", "filesRead"}));

    // filesRead came once, after the last marked read; a further read of A matches no request and
    // gives error 19.
    mState.FileRead(A);
    EXPECT_EQ(mLog.take(), (Events{"error 19 No request for file 0x00910001"}));
}

TEST_F(SessionStateTest, ReadsDuringAListingsBatchJoinItAndUnmatchedReadsCountDown)
{
    mState.FilesListed({listed(A, 100, 1), listed(B, 200)});
    // started shows the listing's 100. RequestRead(B) joins that batch, and filesRead also waits
    // for B's read, arriving with finished 300.
    mState.RequestRead(B);
    EXPECT_EQ(mLog.take(), (Events{"started 100"}));
    mState.FileRead(A);
    EXPECT_TRUE(mLog.take().empty());
    mState.FileRead(B);
    EXPECT_EQ(mLog.take(), (Events{"finished 300", "filesRead"}));

    mState.FilesListed({listed(A, 100, 1)});
    mLog.take();
    // Here the unlisted read counts down the listing's single read, so filesRead comes at once.
    // A's read still keeps the batch open until finished 100.
    mState.FileRead(UNLISTED);
    EXPECT_EQ(mLog.take(), (Events{"error 21 Read unknown file 0x00910099", "filesRead"}));
    mState.FileRead(A);
    EXPECT_EQ(mLog.take(), (Events{"finished 100"}));
}

TEST_F(SessionStateTest, ReadProgressCorrectsTheBatchTotal)
{
    mState.FilesListed({listed(A, 1000), listed(B, 500)});
    mState.RequestRead(A);
    mState.RequestRead(B);
    EXPECT_EQ(progressOf(mState), Progress(0, 1500));

    // The new size replaces the old one in the total: 1500 - 1000 + 1200 = 1700, and done takes
    // the reported 300.
    mState.ReadProgress(A, 300, 1200);
    EXPECT_EQ(progressOf(mState), Progress(300, 1700));
    EXPECT_EQ(fileOf(mState, A).getSize(), 1200u);

    // Done is replaced, not added: 100 of 1700 - 1200 + 800 = 1300.
    mState.ReadProgress(A, 100, 800);
    EXPECT_EQ(progressOf(mState), Progress(100, 1300));

    mLog.take();
    mState.FileRead(A);
    mState.FileRead(B);
    EXPECT_EQ(mLog.take(), (Events{"finished 1300"}));
}

TEST(SessionStateReadBackTest, ReadBackOfAVerifiedWriteCountsAsWritten)
{
    struct Case
    {
        const char* name;
        bool verify;
        bool readAskedFor;
        unsigned int bytesRead;
        unsigned int bytesWritten;
        Progress progress;
    };
    // A verified write of 100 weighs 200. With no read asked for, 30 bytes of read progress count
    // as the write's read-back: 100 + 30 = 130 written. Unverified, those bytes go to bytesRead
    // and progress stays at 100 of 100. With a read also asked for, they count as read: 30 + 100
    // done of 100 + 200.
    const Case cases[] = {
        {"verified write", true, false, 0, 130, {130, 200}},
        {"unverified write", false, false, 30, 100, {100, 100}},
        {"verified write and a read", true, true, 30, 100, {130, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session session(c.verify);
        session.state.FilesListed({listed(A, 100)});
        if (c.readAskedFor)
            session.state.RequestRead(A);
        session.state.RequestWrite(A, 100);
        session.state.WriteProgress(A, 100, 100);
        session.state.ReadProgress(A, 30, 100);

        const FitnessFile file = fileOf(session.state, A);
        EXPECT_EQ(file.getBytesRead(), c.bytesRead);
        EXPECT_EQ(file.getBytesWritten(), c.bytesWritten);
        EXPECT_EQ(progressOf(session.state), c.progress);
    }
}

TEST_F(SessionStateTest, ListingCarriesOutstandingRequestsOver)
{
    mState.FilesListed({listed(A, 1000), listed(B, 500), listed(C, 200)});
    mState.RequestRead(A);
    mState.RequestRead(A);
    mState.RequestWrite(B, 50);
    mState.RequestWrite(B, 70);
    mState.RequestWrite(C, 10);
    mState.ReadProgress(A, 400, 1000);
    mState.WriteProgress(B, 20, 50);
    mLog.take();

    // B's listed 900 gives way to the size of its first pending write. A keeps its two reads, D
    // brings one, C is dropped with its write, and EPH appears once.
    mState.FilesListed({listed(B, 900), listed(A, 1000), listed(D, 300, 1), listed(EPH, 5000)});
    EXPECT_EQ(describe(mState.getFileList()),
              (std::vector<std::string>{"0x00910002 50 r0 w2 [50,70] br0 bw0", "0x00910001 1000 r2 w0 br0 bw0",
                                        "0x00910004 300 r1 w0 br0 bw0", "EphUpdateAtv 5000 r0 w0 br0 bw0"}));
    // Each file weighs its size times its reads plus its weighted writes.
    EXPECT_EQ(mLog.take(), (Events{"started 2500"}));

    // Carried reads count toward the listing's reads.
    mState.FileRead(A);
    mState.FileRead(A);
    EXPECT_TRUE(mLog.take().empty());
    // The listing's reads end here, so filesRead comes, but B's writes keep the batch from
    // finishing.
    mState.FileRead(D);
    EXPECT_EQ(mLog.take(), (Events{"filesRead"}));

    // The dropped file took its write along.
    mState.FileWritten(C);
    EXPECT_EQ(mLog.take(), (Events{"error 21 Write unknown file 0x00910003"}));
}

TEST_F(SessionStateTest, FileDeletedClosesEverythingAskedOfTheFile)
{
    mState.FilesListed({listed(A, 1000), listed(B, 500)});
    mState.RequestWrite(A, 100);
    mState.RequestWrite(A, 50);
    mState.RequestRead(A);
    mState.RequestRead(B);
    mLog.take();

    // Deleting A closes its two writes and its read at once, crediting their whole weight, 400 of
    // the 900, as done; B's read keeps the batch open.
    mState.FileDeleted(A);
    EXPECT_TRUE(mLog.take().empty());
    EXPECT_EQ(describe(fileOf(mState, A)), "0x00910001 0 r0 w0 br0 bw0");
    EXPECT_EQ(fileOf(mState, A).getWriteSize(1), 0u);
    EXPECT_EQ(progressOf(mState), Progress(400, 900));

    mState.FileDeleted(B);
    EXPECT_EQ(mLog.take(), (Events{"finished 0"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 0));

    // Nothing was outstanding: no batch to finish.
    mState.FileDeleted(B);
    EXPECT_TRUE(mLog.take().empty());
}

TEST(SessionStateFileErrorTest, FailuresCloseTheOperationTheyEnded)
{
    struct Case
    {
        const char* name;
        int type;
        bool write;  // else a read is outstanding
        Events events;
        std::string fileAfter;
    };
    // Type 4 ends an outstanding read and type 5 a write, each finishing the batch. Type 15 ends
    // every request and sets the size to 0. A type whose operation is not outstanding gives error
    // 19 or 20 and leaves the request in place. Types 6 and 1 change nothing and emit nothing.
    const Case cases[] = {
        {"read failed", 4, false, {"finished 1000"}, "0x00910001 1000 r0 w0 br0 bw0"},
        {"write failed", 5, true, {"finished 200"}, "0x00910001 100 r0 w0 br0 bw0"},
        {"file id did not parse", 15, false, {"finished 0"}, "0x00910001 0 r0 w0 br0 bw0"},
        {"read failed without a read", 4, true, {"error 19 No request for file 0x00910001"},
         "0x00910001 100 r0 w1 br0 bw0"},
        {"write failed without a write", 5, false, {"error 20 No request for file 0x00910001"},
         "0x00910001 1000 r1 w0 br0 bw0"},
        {"delete failed", 6, false, {}, "0x00910001 1000 r1 w0 br0 bw0"},
        {"timeout", 1, true, {}, "0x00910001 100 r0 w1 br0 bw0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session session;
        session.state.FilesListed({listed(A, 1000)});
        if (c.write)
            session.state.RequestWrite(A, 100);
        else
            session.state.RequestRead(A);
        session.log.take();

        session.state.FileError(A, c.type);
        EXPECT_EQ(session.log.take(), c.events);
        EXPECT_EQ(describe(fileOf(session.state, A)), c.fileAfter);
    }
}

TEST_F(SessionStateTest, EphemerisUpdateIsOneReadOfTheEphemerisFile)
{
    // A check made before the update starts does not show: the count reads 0 after
    // StartUpdateEphemeris.
    mState.CheckedEphemeris();
    mState.StartUpdateEphemeris();
    EXPECT_TRUE(mState.IsEphemerisUpdateActive());
    EXPECT_EQ(mState.GetEphemerisCheckCount(), 0);
    EXPECT_EQ(mLog.take(), (Events{"started 5000"}));
    EXPECT_EQ(progressOf(mState), Progress(0, 5000));

    mState.CheckedEphemeris();
    mState.CheckedEphemeris();
    EXPECT_EQ(mState.GetEphemerisCheckCount(), 2);
    mState.ReadProgress(EPH, 2500, 5000);
    EXPECT_EQ(progressOf(mState), Progress(2500, 5000));

    // Ending the update finishes the batch with its full 5000 although only 2500 were reported. It
    // also clears the check count and leaves no read recorded on the file.
    mState.EndUpdateEphemeris();
    EXPECT_FALSE(mState.IsEphemerisUpdateActive());
    EXPECT_EQ(mState.GetEphemerisCheckCount(), 0);
    EXPECT_EQ(mLog.take(), (Events{"finished 5000"}));
    EXPECT_EQ(describe(fileOf(mState, EPH)), "EphUpdateAtv 5000 r0 w0 br0 bw0");
}

TEST_F(SessionStateTest, ProgressInTheMiddleOfABatch)
{
    mState.FilesListed({listed(A, 1000), listed(B, 2000)});
    mState.RequestRead(A);
    mState.RequestRead(B);
    mState.RequestWrite(C, 400);
    // 1000 + 2000 for the reads plus 2 x 400 for C's verified write = 3800; C was unlisted, so
    // RequestWrite added it.
    EXPECT_EQ(progressOf(mState), Progress(0, 3800));

    mState.ReadProgress(A, 1000, 1000);
    mState.FileRead(A);
    mState.ReadProgress(B, 500, 2000);
    mState.WriteProgress(C, 100, 400);
    // 1000 from A's finished read + 500 of B + 100 of C = 1600.
    EXPECT_EQ(progressOf(mState), Progress(1600, 3800));

    // A write that turns out larger than asked leaves more to do than the total: done is capped.
    mState.WriteProgress(C, 10, 4000);
    EXPECT_EQ(progressOf(mState), Progress(3800, 3800));
}

// Runs body on a thread of its own; false when it has not returned in time (the thread is
// then left behind, stuck).
bool returnsInTime(std::function<void()> body)
{
    std::promise<void> returned;
    std::future<void> hasReturned = returned.get_future();
    // The body and the promise move into the thread, so nothing in this frame is needed if the
    // worker is detached.
    std::thread worker([body = std::move(body), returned = std::move(returned)]() mutable {
        body();
        returned.set_value();
    });
    // A body that never returns is noticed after 10 seconds instead of hanging the run; the worker
    // is detached because joining it would block.
    if (hasReturned.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

TEST(SessionStateLockTest, SlotsMayCallBackIntoTheStateFromEverySignal)
{
    // Shared, so the counter outlives this frame if the worker is left stuck.
    auto callbacks = std::make_shared<std::atomic<int>>(0);
    const bool returned = returnsInTime([callbacks] {
        SessionState state(nullptr, SessionID(L"MUID-0002"), true);
        // Each slot reads the state from inside the emission. If the state emitted while holding a
        // lock these reads cannot take again, the worker would block and returnsInTime would give
        // false.
        const auto callBack = [&state, callbacks] {
            unsigned int done = 0;
            unsigned int total = 0;
            state.GetJobsProgress(done, total);
            if (!state.getFileList().isEmpty())
                ++*callbacks;
        };
        // Direct connections with the state as context run each slot on the worker thread, inside
        // the emit.
        QObject::connect(&state, &SessionState::sessionStartedJobs, &state, callBack, Qt::DirectConnection);
        QObject::connect(&state, &SessionState::sessionFinishedJobs, &state, callBack, Qt::DirectConnection);
        QObject::connect(&state, &SessionState::sessionFilesRead, &state, callBack, Qt::DirectConnection);
        QObject::connect(&state, &SessionState::sessionError, &state, callBack, Qt::DirectConnection);

        state.RequestWrite(C, 10);               // started
        state.FileWritten(C);                    // finished
        state.FileWritten(C);                    // error
        state.StartUpdateEphemeris();            // started
        state.EndUpdateEphemeris();              // finished
        state.FilesListed({listed(A, 100, 1)});  // started
        state.FileRead(A);                       // finished, filesRead
        state.FileRead(A);                       // error
        state.ReadProgress(UNLISTED, 1, 2);      // error
        state.WriteProgress(UNLISTED, 1, 2);     // error
        state.RequestRead(A);                    // started
        state.FileDeleted(A);                    // finished
        state.FileDeleted(UNLISTED);             // error
        state.RequestRead(EPH);                  // started
        state.FileError(EPH, 4);                 // finished
    });
    ASSERT_TRUE(returned) << "a signal was emitted with the lock held";
    // One callback per emission listed above: five started, five finished, one filesRead and five
    // errors; the file list is non-empty at each of them.
    EXPECT_EQ(*callbacks, 16);
}
}  // namespace
