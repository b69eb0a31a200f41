// Golf payloads written by the real session manager to emulated watches: what reaches the watch
// and in which order, how each kind of watch failure ends a run, and which calls are refused.
#include "TarrowServices/GolfPayloadsHandler.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include "support/EmulatedWatchFolder.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// Ids and events inside lists of lists read as text in a failure.
static void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << aText.toStdString(); }

namespace
{
using Payloads = CourseSummaryUploader::GolfMapFiles;
using Files = std::vector<std::pair<const char*, QByteArray>>;

// Upper bound in milliseconds for every wait on the emulated watch or the Tether in these tests.
const int WAIT_MS = 30000;
// Product number given to the emulated watch; the gone-watch test checks that only this product
// makes FitnessDeviceInfo::isQuenwickDevice true, so it selects the Quenwick-style global run.
const unsigned QUENWICK = 1100;
// Product number for a watch that takes the new-style global run, which deletes golf files instead
// of formatting.
const unsigned GOLF_WATCH = 2011;
// File id that a global run writes back with the saves and deletes once the payloads are written;
// run() waits for that deletion.
const QString MARKER = QStringLiteral("0x00f21111");
// A second session id, used to check that signals and calls for another watch leave the current
// run alone.
const SessionID OTHER(L"SYSTEST_GOLF_OTHER");
// Errors a test raises itself carry this info text; the watch's own never do.
const QString INJECTED = QStringLiteral("injected");

// Contents a file holds before a run, e.g. "old 0x00f20000"; afterwards they prove the run left
// the file untouched.
QByteArray oldContents(const char* aName) { return QByteArray("old ") + aName; }

// Each payload's contents are "course " plus its id, e.g. "0x00b00010" gives the 17 bytes "course
// 0x00b00010" that the gone-watch test sees logged as its size.
Payloads payloads(std::initializer_list<const char*> aIds)
{
    Payloads files;
    for (const char* id : aIds)
        files.append({QString::fromLatin1(id), QByteArray("course ") + id});
    return files;
}

class GolfPayloadsHandlerTest : public ::testing::Test
{
protected:
    // The watch currently under test: muid names its folder and the SessionID is built from the
    // same string, and info is what the Tether reported on arrival.
    struct Watch
    {
        QString muid;
        SessionID id;
        FitnessDeviceInfo info;
    };

    // Every test builds its own Tether on the emulated folder, and all watch reports reach the
    // recorders through the relay.
    void SetUp() override
    {
        ASSERT_TRUE(watches.isValid());
        Tether::registerMetaTypes();
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
        // What the watch reports, in the order it did it.
        QObject::connect(relay, &TetherSignalRelay::sessionFileReady, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "read " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionFormatted, relay,
                         [this](const SessionID& id) { record(id, QStringLiteral("format")); });
        QObject::connect(relay, &TetherSignalRelay::sessionWroteFile, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "write " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionDeletedFile, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "delete " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionError, relay, [this](const SessionError& error) {
            // Injected errors stay out of events, so events show only what the watch itself did.
            if (error.getInfoStr() != INJECTED)
                record(error.getID(), QStringLiteral("error %1 %2").arg(error.getType()).arg(error.getFileID()));
            // watchErrors keeps both injected errors and the watch's own, and the failure test
            // tells them apart by the info text.
            if (error.getID() == watch.id)
                watchErrors << error;
        });
    }

    // The handler goes first because it was built on the tether; posted events and deferred
    // deletions are then flushed while the relay still exists, and the relay is deleted last.
    void TearDown() override
    {
        handler.reset();
        delete tether;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete relay;
    }

    // A new watch with the files, listed and read as on arrival, then served to a new handler. An
    // obstacle (a folder with content) then takes each place where the watch must fail to write,
    // delete or format; the listing still shows a file that stood there.
    void connectWatch(const QString& aMuid, unsigned aProduct, const Files& aFiles,
                      const QStringList& aObstacles = QStringList())
    {
        // The product number decides which kind of global run the handler later chooses for this
        // watch.
        watches.addWatch(aMuid, static_cast<int>(aProduct));
        for (const auto& file : aFiles)
            watches.writeFile(aMuid, QString::fromLatin1(file.first), file.second);
        watch.muid = aMuid;
        watch.id = SessionID(aMuid.toStdWString());
        // Cleared before arrival so the read count below starts from zero.
        events.clear();
        // The spy exists before the device is announced, so a device-info signal emitted during
        // the call is still caught.
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        // Calls the Tether's slot by name, synchronously, as a device plug-in would.
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(watch.id.getUniqueWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor(info, 1, WAIT_MS));
        // The second argument of sessionDeviceInfo carries the FitnessDeviceInfo that is later
        // handed to onGolfPayloads.
        watch.info = info.first().at(1).value<FitnessDeviceInfo>();
        QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
        tether->onReadFiles(watch.id);
        ASSERT_TRUE(waitFor(listed, 1, WAIT_MS));
        // Counts the listed files the Tether reads on arrival and waits for that many reads, so
        // none of them mix with the events of a run.
        int reads = 0;
        for (const FitnessFile& file : listed.first().at(1).value<QVector<FitnessFile>>())
            reads += FitnessFileInfo::ShouldRead(FitnessFileInfo::TextToId(file.getName().toStdString())) ? 1 : 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.filter(QStringLiteral("read ")).size() == reads; }, WAIT_MS));
        // Done after listing and reading: each file is replaced by a non-empty folder at the same
        // path, so the watch's later write, delete or format there fails.
        for (const QString& obstacle : aObstacles)
        {
            QDir folder(watches.watchPath(aMuid));
            folder.remove(obstacle);
            folder.mkpath(obstacle + QStringLiteral("/inside"));
        }
        // makeHandler clears events, so the arrival reads are dropped.
        makeHandler();
    }

    // A new handler for the current watch, its signals recorded.
    void makeHandler()
    {
        // All records start empty for each handler; reset() destroys any previous handler before
        // the new one is connected.
        events.clear();
        watchErrors.clear();
        states.clear();
        processed.clear();
        signalOrder.clear();
        handler.reset(new GolfPayloadsHandler(watch.id, tether, nullptr));
        // The relay is the connection context, so these recorders disconnect when the relay is
        // deleted, and each checks that the signal names the current watch.
        QObject::connect(handler.get(), &GolfPayloadsHandler::golfPayloadsState, relay,
                         [this](SessionID id, int state) {
                             EXPECT_EQ(id, watch.id);
                             states << state;
                             signalOrder << QStringLiteral("state %1").arg(state);
                         });
        QObject::connect(handler.get(), &GolfPayloadsHandler::golfPayloadsProcessed, relay,
                         [this](SessionID id, bool ok) {
                             EXPECT_EQ(id, watch.id);
                             processed << ok;
                             signalOrder << QStringLiteral("processed %1").arg(ok);
                         });
    }

    void record(const SessionID& aID, const QString& aEvent)
    {
        if (aID == watch.id)
            events << aEvent;
    }

    // Starts a run and waits for its end; a global success also for the marker's deletion.
    bool run(const Payloads& aPayloads, bool aGlobal)
    {
        // Counting from the current size lets one handler serve several runs in a test.
        const int before = processed.size();
        handler->onGolfPayloads(watch.info, watch.id, aPayloads, aGlobal);
        if (!QTest::qWaitFor([&] { return processed.size() > before; }, WAIT_MS))
            return false;
        // On a successful global run with payloads, the marker's deletion can still be arriving
        // after the processed signal, so it is awaited too; an empty run writes no marker.
        if (aGlobal && processed.last() && !aPayloads.isEmpty())
            return QTest::qWaitFor([&] { return events.contains("delete " + MARKER); }, WAIT_MS);
        return true;
    }

    // Calls fn once the handler has entered the state, after that state's work is queued and
    // before the watch's answers to it arrive.
    void whenIn(int aState, std::function<void()> aFn)
    {
        // The connection lives in a shared_ptr so the lambda can disconnect itself and fire only
        // once.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(handler.get(), &GolfPayloadsHandler::golfPayloadsState, relay,
                                       [this, aState, aFn, connection](SessionID, int state) {
                                           if (state != aState)
                                               return;
                                           QObject::disconnect(*connection);
                                           // Queued on the handler, so fn runs after the state
                                           // signal's emission returns, once that state's work has
                                           // been handed to the Tether.
                                           QMetaObject::invokeMethod(handler.get(), aFn, Qt::QueuedConnection);
                                       });
    }

    void inject(int aType, const SessionID& aID, const QString& aFileId)
    {
        // Emits the Tether's own error signal directly, as if the watch had reported it, tagged
        // with INJECTED.
        emit tether->sessionError(SessionError(aType, aID, INJECTED, aFileId));
    }

    EmulatedWatchFolder watches;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
    Watch watch;
    std::unique_ptr<GolfPayloadsHandler> handler;
    QStringList events;
    QList<SessionError> watchErrors;
    QList<int> states;
    QList<bool> processed;
    QStringList signalOrder;
};

QStringList sorted(QStringList aList)
{
    aList.sort();
    return aList;
}

// The events cut into phases of the given sizes, each sorted: the watch runs the work of one
// phase in its own order, but never starts a phase before the last one is confirmed.
QList<QStringList> phasesOf(const QStringList& aEvents, const QList<QStringList>& aSizes)
{
    QList<QStringList> phases;
    int at = 0;
    for (const QStringList& phase : aSizes)
    {
        phases << sorted(aEvents.mid(at, phase.size()));
        at += phase.size();
    }
    if (at < aEvents.size())
        phases << aEvents.mid(at);
    return phases;
}

// Sorting each expected phase lets events within one phase arrive in any order.
QList<QStringList> sortedPhases(QList<QStringList> aPhases)
{
    for (QStringList& phase : aPhases)
        phase.sort();
    return aPhases;
}

// Example: each("write", {"a", "b"}) gives {"write a", "write b"}.
QStringList each(const char* aKind, std::initializer_list<const char*> aIds)
{
    QStringList list;
    for (const char* id : aIds)
        list << QStringLiteral("%1 %2").arg(QLatin1String(aKind), QLatin1String(id));
    return list;
}

// One run to check: phases groups the expected events, states lists the expected state signals in
// order, and gone lists files that must be absent afterwards.
struct SequenceCase
{
    const char* name;
    unsigned product;
    Files files;
    Payloads payloads;
    bool global;
    QList<QStringList> phases;
    QList<int> states;
    QStringList kept;  // still on the watch with their old contents
    QStringList gone;
};

// Files a Quenwick global run reads before formatting and writes back after it.
const char* const KEPT_BY_QUENWICK[] = {"0x00850000", "0x0083000a", "0x00930000", "0x00940000",
                                        "0x00020001", "0x00010101", "0x00f20000"};

// The kept files plus five more that only the format removes.
Files quenwickFiles()
{
    Files files;
    for (const char* name : KEPT_BY_QUENWICK)
        files.emplace_back(name, oldContents(name));
    for (const char* name : {"0x00940001", "0x00010100", "0x00b00000", "0x00b00004", "0x00910001"})
        files.emplace_back(name, oldContents(name));
    return files;
}

QStringList quenwickKept(const char* aKind)
{
    QStringList list;
    for (const char* name : KEPT_BY_QUENWICK)
        list << QStringLiteral("%1 %2").arg(QLatin1String(aKind), QLatin1String(name));
    return list;
}
}  // namespace

TEST_F(GolfPayloadsHandlerTest, EachKindOfRunReachesTheWatchInItsOrder)
{
    // Only 0x00b00000 and 0x00b00001 are expected to be deleted by the new-style global run; the
    // other files must keep their old contents.
    const Files golfWatchFiles = {{"0x00f20000", oldContents("0x00f20000")}, {"0x00850000", oldContents("0x00850000")},
                                  {"0x00b00000", oldContents("0x00b00000")}, {"0x00b00001", oldContents("0x00b00001")},
                                  {"0x00b00004", oldContents("0x00b00004")}, {"0x00b10003", oldContents("0x00b10003")}};
    const SequenceCase cases[] = {
        // The watch itself processes and removes "0x00b00005" once it is written.
        {"ordinary",
         QUENWICK,
         {{"0x00f20000", oldContents("0x00f20000")}, {"0x00b00001", oldContents("0x00b00001")}},
         payloads({"0x00b00010", "0x00b00005", "0x00b00011"}),
         false,
         {each("write", {"0x00b00005", "0x00b00010", "0x00b00011"})},
         {4, 0},
         {"0x00f20000", "0x00b00001"},
         {MARKER}},
        {"Quenwick global",
         QUENWICK,
         quenwickFiles(),
         payloads({"0x00b00010", "0x00b00011"}),
         true,
         {quenwickKept("read"),
          {"format"},
          QStringList(quenwickKept("write")) << "write " + MARKER,
          each("write", {"0x00b00010", "0x00b00011"}),
          {"delete " + MARKER}},
         {1, 2, 3, 4, 0},
         {"0x00850000", "0x0083000a", "0x00930000", "0x00940000", "0x00020001", "0x00010101", "0x00f20000"},
         {"0x00940001", "0x00010100", "0x00b00000", "0x00b00004", "0x00910001", MARKER}},
        {"new-style global",
         GOLF_WATCH,
         golfWatchFiles,
         payloads({"0x00b00010", "0x00b00011"}),
         true,
         {each("delete", {"0x00b00000", "0x00b00001"}),
          {"write " + MARKER},
          each("write", {"0x00b00010", "0x00b00011"}),
          {"delete " + MARKER}},
         {5, 3, 4, 0},
         {"0x00f20000", "0x00850000", "0x00b00004", "0x00b10003"},
         {"0x00b00000", "0x00b00001", MARKER}},
        {"new-style global without golf files",
         GOLF_WATCH,
         {{"0x00f20000", oldContents("0x00f20000")}, {"0x00b00004", oldContents("0x00b00004")}},
         payloads({"0x00b00010"}),
         true,
         {{"write " + MARKER}, {"write 0x00b00010"}, {"delete " + MARKER}},
         {5, 3, 4, 0},
         {"0x00f20000", "0x00b00004"},
         {MARKER}},
    };
    // Each case gets a fresh watch folder and session, numbered SEQ1, SEQ2 and so on.
    int number = 0;
    for (const SequenceCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        connectWatch(QStringLiteral("SYSTEST_GOLF_SEQ%1").arg(++number), row.product, row.files);
        // Captured after connectWatch, so only the run's log lines are seen.
        LogCapture log;
        ASSERT_TRUE(run(row.payloads, row.global));
        EXPECT_EQ(processed, QList<bool>{true});
        EXPECT_EQ(states, row.states);
        EXPECT_EQ(phasesOf(events, row.phases), sortedPhases(row.phases));
        if (row.global)
        {
            // The marker goes first, then what was kept, in the order the reads arrived.
            QStringList expected{MARKER};
            // The write-back order is checked from the log: the marker, then each file in the
            // order its read arrived.
            for (const QString& event : events.filter(QRegExp(QStringLiteral("^read "))))
                expected << event.mid(5);
            QStringList written;
            for (const QString& line : log.texts("GolfPayloadsHandler::startWritingSaves"))
            {
                // "Write back saved file: <id> (...)" split on spaces puts the id in field 4.
                if (line.startsWith(QLatin1String("Write back saved file: ")))
                    written << line.section(QLatin1Char(' '), 4, 4);
            }
            EXPECT_EQ(written, expected);
        }
        for (const QString& name : row.kept)
            EXPECT_EQ(watches.readFile(watch.muid, name), oldContents(name.toLatin1().constData()))
                << name.toStdString();
        for (const QString& name : row.gone)
            EXPECT_FALSE(watches.hasFile(watch.muid, name)) << name.toStdString();
        // Every payload must hold its new contents, except 0x00b00005, which the watch removes
        // itself.
        for (const CourseSummaryUploader::GolfMapFile& file : row.payloads)
        {
            if (file.fileId != QLatin1String("0x00b00005"))
            {
                EXPECT_EQ(watches.readFile(watch.muid, file.fileId), file.contents) << file.fileId.toStdString();
            }
        }
    }
}

TEST_F(GolfPayloadsHandlerTest, ARunWithoutPayloadsEndsAtOnceWithoutTouchingTheWatch)
{
    connectWatch(QStringLiteral("SYSTEST_GOLF_EMPTY"), QUENWICK, quenwickFiles());
    LogCapture log;
    for (const bool global : {true, false})
    {
        handler->onGolfPayloads(watch.info, watch.id, Payloads(), global);
        // The processed signal is emitted inside the call: one after the global call, two after
        // the non-global one.
        EXPECT_EQ(processed.size(), global ? 1 : 2);
    }
    EXPECT_EQ(processed, QList<bool>({true, true}));
    // A run without payloads emits no state signal at all.
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(log.texts("GolfPayloadsHandler::onGolfPayloads"),
              QStringList({"0 payloads to process (GLOBAL)", "0 payloads to process (non-global)"}));
    EXPECT_TRUE(log.texts("GolfPayloadsHandler::QuenwickStyleGlobalUpdate").isEmpty());

    // Work queued after the runs is the first the watch reports.
    tether->onReadFile(watch.id, QStringLiteral("0x00850000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(events, QStringList{"read 0x00850000"});
}

namespace
{
// One failure: obstacles make the watch fail at failing in state, with an error of errorType;
// states lists the expected state signals and notWritten the files never written.
struct FailureCase
{
    const char* name;
    unsigned product;
    Files files;
    QStringList obstacles;
    Payloads payloads;
    bool global;
    int state;  // the state the watch fails in
    const char* failing;  // the file the watch fails on; null for a format
    int errorType;  // of the watch's error
    const char* where;  // where the failure is logged
    const char* text;  // "%1 %2 %3" are the error's file id, type and info
    QList<int> states;
    QStringList onWatch;  // with their old contents afterwards
    QStringList notWritten;
};
}  // namespace

TEST_F(GolfPayloadsHandlerTest, AWatchFailureEndsTheRunInEachStateAndOthersAreIgnored)
{
    const Files prefsAndSettings = {{"0x00f20000", oldContents("0x00f20000")},
                                    {"0x00850000", oldContents("0x00850000")}};
    // Only the deleting row needs a golf file for the new-style run to delete.
    Files withGolfFile = prefsAndSettings;
    withGolfFile.emplace_back("0x00b00001", oldContents("0x00b00001"));
    const FailureCase cases[] = {
        // The preferences file is asked for though the watch has none.
        {"saving",
         QUENWICK,
         {{"0x00850000", oldContents("0x00850000")}},
         {},
         payloads({"0x00b00010"}),
         true,
         1,
         "0x00f20000",
         4,
         "GolfPayloadsHandler::onSessionError",
         "READ ERROR %1 %2 %3",
         {1, 0},
         {"0x00850000"},
         {MARKER, "0x00b00010"}},
        {"formatting",
         QUENWICK,
         prefsAndSettings,
         {"0x00b20001"},
         payloads({"0x00b00010"}),
         true,
         2,
         nullptr,
         9,
         "GolfPayloadsHandler::onSessionError",
         "FORMAT ERROR",
         {1, 2, 0},
         {},
         {MARKER, "0x00b00010"}},
        {"writing back",
         GOLF_WATCH,
         prefsAndSettings,
         {MARKER},
         payloads({"0x00b00010"}),
         true,
         3,
         "0x00f21111",
         5,
         "GolfPayloadsHandler::onSessionError",
         "WRITE ERROR %1 %2 %3",
         {5, 3, 0},
         {"0x00f20000", "0x00850000"},
         {"0x00b00010"}},
        {"writing payloads",
         GOLF_WATCH,
         prefsAndSettings,
         {"0x00b00010"},
         payloads({"0x00b00010", "0x00b00011"}),
         false,
         4,
         "0x00b00010",
         5,
         "GolfPayloadsHandler::onSessionError",
         "GOLF FILE ERROR %1 %2 %3",
         {4, 0},
         {"0x00f20000", "0x00850000"},
         {MARKER}},
        // The deleter reports its own failure; the handler's error slot stays silent.
        {"deleting",
         GOLF_WATCH,
         withGolfFile,
         {"0x00b00001"},
         payloads({"0x00b00010"}),
         true,
         5,
         "0x00b00001",
         6,
         "GolfPayloadsHandler::onGolbalUpdateFilesDeleted",
         "DELETING PAYLOADS ERROR",
         {5, 0},
         {"0x00f20000", "0x00850000"},
         {MARKER, "0x00b00010"}},
    };
    // Each case gets its own watch, FAIL1 to FAIL5, with its obstacles in place.
    int number = 0;
    for (const FailureCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        connectWatch(QStringLiteral("SYSTEST_GOLF_FAIL%1").arg(++number), row.product, row.files, row.obstacles);
        // Read by the injecting lambda and by the search for the watch's own error.
        const QString failing = QString::fromLatin1(row.failing);
        // Minor errors, another watch's, and any that names none of the awaited files (or, while
        // formatting, is of another type) leave the run waiting.
        bool injected = false;
        // The lambda captures row and failing by reference; it only runs during this iteration's
        // run().
        whenIn(row.state, [&] {
            injected = true;
            // While formatting, the decoy is a read error naming the preferences file instead of a
            // format error.
            const int type = row.state == 2 ? 4 : row.errorType;
            inject(20, watch.id, failing);
            inject(row.errorType, OTHER, failing);
            inject(type, watch.id, row.state == 2 ? QStringLiteral("0x00f20000") : QStringLiteral("0x00ee0000"));
            EXPECT_TRUE(processed.isEmpty());
            EXPECT_EQ(states.last(), row.state);
        });
        LogCapture log;

        // A failed run returns on the processed signal without waiting for the marker.
        ASSERT_TRUE(run(row.payloads, row.global));
        // Confirms the decoys reached the handler during the failing state, so the checks above
        // ran mid-run.
        EXPECT_TRUE(injected);
        EXPECT_EQ(processed, QList<bool>{false});
        EXPECT_EQ(states, row.states);
        // The failure is reported before the state goes back to idle.
        EXPECT_EQ(signalOrder.mid(signalOrder.size() - 2), QStringList({"processed 0", "state 0"}));
        QString expected = QLatin1String(row.text);
        // Texts with placeholders are filled from the watch's own error for the failing file,
        // found by skipping the injected ones.
        if (expected.contains(QLatin1String("%1")))
        {
            const auto error = std::find_if(watchErrors.begin(), watchErrors.end(), [&](const SessionError& e) {
                return e.getInfoStr() != INJECTED && e.getFileID() == failing;
            });
            ASSERT_NE(error, watchErrors.end());
            EXPECT_EQ(error->getType(), row.errorType);
            expected = expected.arg(error->getFileID()).arg(error->getType()).arg(error->getInfoStr());
        }
        // Exactly one error line is logged where the row says.
        EXPECT_EQ(log.texts(row.where).filter(QStringLiteral("ERROR")), QStringList{expected});
        // In the deleting row the failure goes only through the deleter's report.
        if (QLatin1String(row.where) != QLatin1String("GolfPayloadsHandler::onSessionError"))
        {
            EXPECT_TRUE(log.texts("GolfPayloadsHandler::onSessionError").isEmpty());
        }
        EXPECT_EQ(log.texts("GolfPayloadsHandler::finished"), QStringList{"Golf Payloads processed: ERROR"});
        for (const QString& name : row.onWatch)
            EXPECT_EQ(watches.readFile(watch.muid, name), oldContents(name.toLatin1().constData()))
                << name.toStdString();
        for (const QString& name : row.notWritten)
            EXPECT_FALSE(events.contains("write " + name)) << name.toStdString();
        // No row gets past the format.
        EXPECT_FALSE(events.contains(QStringLiteral("format")));

        // Idle again: a late error changes nothing.
        inject(row.errorType, watch.id, failing);
        EXPECT_EQ(processed.size(), 1);
        EXPECT_EQ(states, row.states);
    }
}

namespace
{
// A run against a watch that is missing: states are the expected state signals and lines the full
// log output at where.
struct GoneCase
{
    const char* name;
    unsigned product;
    bool global;
    QList<int> states;
    const char* where;
    QStringList lines;
};
}  // namespace

// A watch that has gone answers every call at once, from inside the call, with an error: the run
// ends on the first and asks for nothing more.
TEST_F(GolfPayloadsHandlerTest, AGoneWatchEndsTheRunOnTheFirstCall)
{
    // This watch is never added to the folder nor announced to the Tether.
    const GoneCase cases[] = {
        {"ordinary",
         GOLF_WATCH,
         false,
         {4, 0},
         "GolfPayloadsHandler::writePayloads",
         {"Write golf file 0x00b00010 (size 17)"}},
        {"Quenwick global",
         QUENWICK,
         true,
         {1, 0},
         "GolfPayloadsHandler::QuenwickStyleGlobalUpdate",
         {"START GLOBAL UPDATE QUENWICK", "Also save prefs file"}},
        {"new-style global",
         GOLF_WATCH,
         true,
         {5, 3, 0},
         "GolfPayloadsHandler::startWritingSaves",
         {"0 saved files", "Write back saved file: 0x00f21111 (1 bytes)"}},
    };
    watch.muid = QStringLiteral("SYSTEST_GOLF_GONE");
    watch.id = SessionID(watch.muid.toStdWString());
    for (const GoneCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        FitnessDeviceInfo device(watch.id.getUniqueWString());
        // The product's low byte comes first, then the high byte, e.g. 2011 (0x07db) gives
        // "0xdb070000" and 1100 (0x044c) gives "0x4c040000".
        device.setProductId(QString::asprintf("0x%02x%02x0000", row.product & 0xffu, row.product >> 8).toStdString());
        ASSERT_EQ(device.isQuenwickDevice(), row.product == QUENWICK);
        // A fresh handler per case, so each starts idle with empty records.
        makeHandler();
        LogCapture log;
        // All of the run happens inside this call, so nothing has to be awaited before checking.
        handler->onGolfPayloads(device, watch.id, payloads({"0x00b00010", "0x00b00011"}), row.global);
        EXPECT_EQ(processed, QList<bool>{false});
        EXPECT_EQ(states, row.states);
        EXPECT_EQ(log.texts(row.where), row.lines);
        // The run stops after its first call: one error, logged once.
        EXPECT_EQ(log.texts("GolfPayloadsHandler::onSessionError").size(), 1);
    }
}

TEST_F(GolfPayloadsHandlerTest, ConfirmationsMatchWithoutRegardToCaseAndOnlyInTheirState)
{
    connectWatch(QStringLiteral("SYSTEST_GOLF_CASE"), GOLF_WATCH, {{"0x00f20000", oldContents("0x00f20000")}});
    LogCapture log;
    // While the payloads are being written, only a watch-id match on an awaited file, case
    // ignored, counts as a confirmation.
    whenIn(4, [&] {
        // Out of place: a format, another watch's write, an id longer than the awaited one it holds.
        emit tether->sessionFormatted(watch.id);
        emit tether->sessionWroteFile(OTHER, QStringLiteral("0x00b00010"));
        emit tether->sessionWroteFile(watch.id, QStringLiteral("0x00b000100"));
        // Matches 0x00b00010 despite the case, and is logged below with the id as received.
        emit tether->sessionWroteFile(watch.id, QStringLiteral("0X00B00010"));
        EXPECT_EQ(states, QList<int>{4});
        EXPECT_TRUE(processed.isEmpty());
    });

    // The watch's own later confirmation of 0x00b00010 no longer matches, so exactly two writes
    // are logged.
    ASSERT_TRUE(run(payloads({"0x00b00010", "0x00b00011"}), false));
    EXPECT_EQ(processed, QList<bool>{true});
    const QStringList wrote = log.texts("GolfPayloadsHandler::onWroteFile");
    ASSERT_EQ(wrote.size(), 2);
    EXPECT_EQ(wrote.first(), QStringLiteral("Wrote golf file 0X00B00010 (1 left)"));
    EXPECT_EQ(wrote.last(), QStringLiteral("Wrote golf file 0x00b00011 (0 left)"));

    // Idle: confirmations and a format are nobody's.
    emit tether->sessionWroteFile(watch.id, QStringLiteral("0x00b00011"));
    emit tether->sessionFormatted(watch.id);
    EXPECT_EQ(log.texts("GolfPayloadsHandler::onWroteFile").size(), 2);
    EXPECT_EQ(states, QList<int>({4, 0}));
    EXPECT_EQ(processed.size(), 1);
}

TEST_F(GolfPayloadsHandlerTest, ACallWhileBusyIsRefusedAndTheRunningRunGoesOn)
{
    connectWatch(QStringLiteral("SYSTEST_GOLF_BUSY"), GOLF_WATCH,
                 {{"0x00f20000", oldContents("0x00f20000")}, {"0x00b00001", oldContents("0x00b00001")}});
    LogCapture log;
    // The first call starts a run; the second, for the same watch, arrives before any answer and
    // is refused.
    handler->onGolfPayloads(watch.info, watch.id, payloads({"0x00b00010"}), false);
    handler->onGolfPayloads(watch.info, watch.id, payloads({"0x00b00012"}), true);
    // Another watch's call is no refusal: it is not this handler's to answer.
    handler->onGolfPayloads(watch.info, OTHER, payloads({"0x00b00013"}), false);
    EXPECT_EQ(log.texts("GolfPayloadsHandler::onGolfPayloads"),
              QStringList({"1 payloads to process (non-global)", "ERROR still processing previous payloads"}));
    // Only the first run ends: one processed signal and its states.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processed.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(processed, QList<bool>{true});
    EXPECT_EQ(states, QList<int>({4, 0}));
    EXPECT_EQ(events, QStringList{"write 0x00b00010"});
    // The refused global run would have deleted 0x00b00001 and written 0x00b00012; neither
    // happened.
    EXPECT_TRUE(watches.hasFile(watch.muid, QStringLiteral("0x00b00001")));
    EXPECT_FALSE(watches.hasFile(watch.muid, QStringLiteral("0x00b00012")));
}

TEST_F(GolfPayloadsHandlerTest, ARestartFromTheEndSignalIsRefusedUntilTheStateIsBackToIdle)
{
    connectWatch(QStringLiteral("SYSTEST_GOLF_AGAIN"), GOLF_WATCH, {{"0x00f20000", oldContents("0x00f20000")}});
    LogCapture log;
    int restarts = 0;
    // Direct, so the restart runs inside the processed emission, before the state-0 signal the
    // handler emits after it.
    const QMetaObject::Connection restart = QObject::connect(
        handler.get(), &GolfPayloadsHandler::golfPayloadsProcessed, relay,
        [&](SessionID id) {
            // Counted to show the restart was tried once for each run.
            ++restarts;
            handler->onGolfPayloads(watch.info, id, payloads({"0x00b00012"}), false);
        },
        Qt::DirectConnection);

    // A run that writes, and one that never leaves the idle state.
    ASSERT_TRUE(run(payloads({"0x00b00010"}), false));
    // Empty and global, so processed fires inside the call, and the restart made there is refused
    // too.
    ASSERT_TRUE(run(Payloads(), true));
    EXPECT_EQ(restarts, 2);
    // The second run emits only processed, with no state signal before it.
    EXPECT_EQ(signalOrder, QStringList({"state 4", "processed 1", "state 0", "processed 1"}));
    EXPECT_EQ(log.texts("GolfPayloadsHandler::onGolfPayloads").filter("ERROR").size(), 2);
    // Neither refused restart wrote anything to the watch.
    EXPECT_EQ(events, QStringList{"write 0x00b00010"});

    // Once idle, the same call starts a run.
    QObject::disconnect(restart);
    ASSERT_TRUE(run(payloads({"0x00b00012"}), false));
    EXPECT_EQ(processed, QList<bool>({true, true, true}));
    EXPECT_EQ(watches.readFile(watch.muid, QStringLiteral("0x00b00012")), QByteArray("course 0x00b00012"));
}
