/*
 * Drives the session classes against a scripted watch connection and a listener that records every
 * report. FitnessSessionTest covers the synchronous FitnessSession, whose reports are in the
 * listener as soon as a call returns. Each test tells the shared FakeConnectionControl which
 * connection operation to fail, throw on or block in, then checks the calls the connection saw and
 * the reports made. AsyncFitnessSessionTest covers AsyncFitnessSession, whose requests queue on a
 * thread of its own: tests hold that thread inside one call, queue more, release it and wait. Both
 * fixtures end a session only through Destroy, then tear down the factory and wait for its
 * watchdog thread to go.
 */
#include "Tether/AsyncFitnessSession.h"
#include "Tether/FitnessSession.h"

#include "support/FakeWatchConnection.h"
#include "support/QtEventWait.h"
#include "support/RecordingSessionListener.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Bound in milliseconds for every wait on a call, report, block or deletion in these tests; a wait
// that runs out fails the test instead of hanging it.
const int WAIT_MS = 5000;
const std::wstring MUID = L"SESSIONTEST01";
const DeviceDetails WATCH(MUID, 0x1390, 0x7474);
const std::string URL = "https://watch.example/api/profile";
// FAILURE_TEXT is these three parts joined by single spaces. A failing operation or a timeout
// reports it whole, while a connection that did not open reports only the first two parts.
const ConnectionError FAILURE{L"Read failed", L"device gone", L"FileRead 0x00910001"};
const std::wstring FAILURE_TEXT = L"Read failed device gone FileRead 0x00910001";

using Reports = std::vector<RecordingSessionListener::Report>;
using Calls = std::vector<std::string>;

// Deletes a factory and waits until its watchdog thread is gone too.
void destroyFactory(std::unique_ptr<FakeConnectionFactory>& factory)
{
    // The watchdog thread is looked up before the factory goes. A QPointer turns null when its
    // object is deleted, and waitForDeletion waits for that, so destroying the factory must end
    // the thread within WAIT_MS.
    QPointer<QObject> thread(factory->getWatchdogThread());
    factory.reset();
    EXPECT_TRUE(waitForDeletion(thread, WAIT_MS));
}

// An executing session reporting to a recording listener, on the test's thread.
class FitnessSessionTest : public ::testing::Test
{
protected:
    // The session is made with new and never deleted directly. Destroy in TearDown ends it, so a
    // test that destroys it itself sets session to null first.
    void SetUp() override
    {
        factory = std::make_unique<FakeConnectionFactory>();
        // watch is the handle through which a test scripts, counts and inspects the connections
        // this factory creates, such as created(), destroyed() and calls().
        watch = factory->control();
        session = new FitnessSession(SessionID(MUID), &listener, factory.get());
    }

    void TearDown() override
    {
        if (session)
            session->Destroy();
        destroyFactory(factory);
    }

    // A failing ASSERT here returns only from connect(), not from the calling test, so that test
    // goes on even when no SessionConnected was reported.
    void connect()
    {
        session->UpdateConnectionIfNeeded(WATCH);
        ASSERT_EQ(listener.count("SessionConnected"), 1u);
    }

    // Only the error reports, in the order made; every other report kind is left out.
    Reports errors() const { return listener.reports("SessionErrorOccurred"); }

    RecordingSessionListener listener;
    std::unique_ptr<FakeConnectionFactory> factory;
    std::shared_ptr<FakeConnectionControl> watch;
    FitnessSession* session = nullptr;
};

// A session request under the name the expectation tables key by. Because call takes an ISession,
// the same list drives any session type given to it.
struct Operation
{
    const char* name;
    std::function<void(ISession*)> call;
};

const std::vector<Operation>& allOperations()
{
    // Built once and shared by the tests. The file ids 0x00910001 and 0x00f20000 are the ones the
    // tests put on, or expect from, the watch.
    static const std::vector<Operation> operations = {
        {"GetDeviceInfo", [](ISession* s) { s->GetDeviceInfo(); }},
        {"ListFiles", [](ISession* s) { s->ListFiles(); }},
        {"ReadFile", [](ISession* s) { s->ReadFile("0x00910001"); }},
        {"WriteFile", [](ISession* s) { s->WriteFile("0x00f20000", "prefs"); }},
        {"DeleteFile", [](ISession* s) { s->DeleteFile("0x00910001"); }},
        {"RestRequest", [](ISession* s) { s->RestRequest(URL, "{}"); }},
        {"SetTime", [](ISession* s) { s->SetTime(1500000000); }},
        {"Reboot", [](ISession* s) { s->Reboot(); }},
        {"Format", [](ISession* s) { s->Format(); }},
        {"UpdateEphemeris", [](ISession* s) { s->UpdateEphemeris(); }},
        {"CheckEphemeris", [](ISession* s) { s->CheckEphemeris(); }},
        {"GetSettings", [](ISession* s) { s->GetSettings(SessionSettings().retreiveBatteryInfo()); }},
    };
    return operations;
}
}

// With no connection, every operation must add exactly one error of type 3 with its own text. The
// id or URL is carried only by the file operations and RestRequest, and GetSettings is reported
// under the name GetBatteryLevel.
TEST_F(FitnessSessionTest, EveryOperationWithoutAConnectionReportsType3)
{
    const std::map<std::string, std::pair<std::wstring, std::string>> expected = {
        {"GetDeviceInfo", {L"GetDeviceInfo to disconnected session", ""}},
        {"ListFiles", {L"ListFiles to disconnected session", ""}},
        {"ReadFile", {L"ReadFile from disconnected session", "0x00910001"}},
        {"WriteFile", {L"WriteFile to disconnected session", "0x00f20000"}},
        {"DeleteFile", {L"DeleteFile to disconnected session", "0x00910001"}},
        {"RestRequest", {L"RestRequest to disconnected session", URL}},
        {"SetTime", {L"SetTime to disconnected session", ""}},
        {"Reboot", {L"Reboot to disconnected session", ""}},
        {"Format", {L"Format to disconnected session", ""}},
        {"UpdateEphemeris", {L"UpdateEphemeris to disconnected session", ""}},
        {"CheckEphemeris", {L"CheckEphemeris to disconnected session", ""}},
        {"GetSettings", {L"GetBatteryLevel to disconnected session", ""}},
    };
    for (const Operation& op : allOperations())
    {
        SCOPED_TRACE(op.name);
        // Counting all reports, not just errors, around each call proves that the call adds
        // exactly one report and that this one is the error.
        const std::size_t before = listener.reports().size();
        op.call(session);
        const Reports reports = listener.reports();
        ASSERT_EQ(reports.size(), before + 1);
        const auto& report = reports.back();
        EXPECT_EQ(report.kind, "SessionErrorOccurred");
        EXPECT_EQ(report.session, session);
        EXPECT_EQ(report.type, 3);
        EXPECT_EQ(report.text, expected.at(op.name).first);
        EXPECT_EQ(report.fileId, expected.at(op.name).second);
    }
    // No connection was created on the way, so none of the operations tried to open one by itself.
    EXPECT_EQ(watch->created(), 0);
}

TEST_F(FitnessSessionTest, OperationsReportTheirOutcome)
{
    // A missing ephemeris makes CheckEphemeris report EphemerisPending. The settings answer
    // carries battery level 77, which GetSettings must pass on unchanged.
    connect();
    watch->putFile(0x00910001, "activity");
    watch->setEphemerisMissing(true);
    SessionSettings answer;
    answer.setBatteryInfo(77, true, false);
    watch->setSettingsAnswer(answer);

    session->GetDeviceInfo();
    session->ListFiles();
    session->ReadFile("0x00910001");
    session->WriteFile("0x00F20000", "prefs");
    session->DeleteFile("0x00910001");
    session->SetTime(1500000000);
    session->Reboot();
    session->Format();
    session->UpdateEphemeris();
    session->CheckEphemeris();
    session->GetSettings(SessionSettings().retreiveBatteryInfo());

    // The connection sees file ids in lower case and writes as "verify" writes, so "0x00F20000"
    // arrives as "WriteFile 0x00f20000 verify". DeleteFile reaches it as DoDeleteFile and
    // CheckEphemeris as GetEphemerisState.
    EXPECT_EQ(watch->calls(),
              Calls({"GetDeviceInfo", "ListFiles", "ReadFile 0x00910001", "WriteFile 0x00f20000 verify",
                     "DoDeleteFile 0x00910001", "SetTime 1500000000", "Reboot", "Format", "UpdateEphemeris",
                     "GetEphemerisState", "GetSettings"}));
    EXPECT_TRUE(errors().empty());

    // SetTime and Reboot make no report of their own, so the eleven operations give eleven reports
    // after SessionConnected. ReadFile and WriteFile each add a progress report before their
    // result.
    const std::vector<std::string> kinds = listener.kinds();
    EXPECT_EQ(kinds, std::vector<std::string>({"SessionConnected", "SessionDeviceInfo", "SessionFilesListed",
                                               "SessionReadProgress", "SessionFileRead", "SessionWriteProgress",
                                               "SessionFileWritten", "SessionFileDeleted", "SessionFormatted",
                                               "SessionEphemerisUpdate", "SessionEphemerisUpdate",
                                               "SessionGotSettings"}));
    const Reports reports = listener.reports();
    for (const auto& report : reports)
        EXPECT_EQ(report.session, session) << report.kind;

    const auto info = listener.reports("SessionDeviceInfo").at(0).info;
    EXPECT_EQ(info.getMUID(), MUID);
    EXPECT_GT(info.getConnectTime(), 0);
    EXPECT_EQ(listener.reports("SessionFilesListed").at(0).files.at(0).mNumber, 0x00910001u);
    const auto read = listener.reports("SessionFileRead").at(0);
    EXPECT_EQ(read.fileId, "0x00910001");
    EXPECT_EQ(read.data, QByteArray("activity"));
    EXPECT_EQ(listener.reports("SessionReadProgress").at(0).fileId, "0x00910001");
    // Reported under the text as asked for, not as the connection spells the number.
    EXPECT_EQ(listener.reports("SessionFileWritten").at(0).fileId, "0x00F20000");
    // The write progress total is the byte count of "prefs", which is 5.
    EXPECT_EQ(listener.reports("SessionWriteProgress").at(0).total, 5u);
    EXPECT_EQ(watch->file(0x00f20000), QByteArray("prefs"));
    EXPECT_FALSE(watch->hasFile(0x00910001));
    const auto ephemeris = listener.reports("SessionEphemerisUpdate");
    EXPECT_EQ(ephemeris.at(0).state, ISessionListener::EphemerisUpdateStarted);
    EXPECT_EQ(ephemeris.at(1).state, ISessionListener::EphemerisPending);
    EXPECT_EQ(listener.reports("SessionGotSettings").at(0).settings.getBatteryPercent(), 77);

    // With the ephemeris present, the same check reports EphemerisReady, so the state reported
    // follows the connection's answer each time it is asked.
    watch->setEphemerisMissing(false);
    session->CheckEphemeris();
    EXPECT_EQ(listener.reports("SessionEphemerisUpdate").back().state, ISessionListener::EphemerisReady);
}

// Each failing connection operation must produce one error, carrying the operation's own type and
// the full FAILURE_TEXT, and nothing else.
TEST_F(FitnessSessionTest, AFailedOperationReportsItsTypeWithTheConnectionsLastError)
{
    struct Case
    {
        const char* operation;  // as in allOperations()
        const char* failing;    // the connection's operation made to fail
        int type;
        std::string fileId;
    };
    const Case cases[] = {
        {"GetDeviceInfo", "GetDeviceInfo", 10, ""},
        {"ListFiles", "ListFiles", 11, ""},
        {"ReadFile", "ReadFile", 4, "0x00910001"},
        {"WriteFile", "WriteFile", 5, "0x00f20000"},
        {"DeleteFile", "DoDeleteFile", 6, "0x00910001"},
        {"SetTime", "SetTime", 13, ""},
        {"Reboot", "Reboot", 12, ""},
        {"Format", "Format", 9, ""},
        {"UpdateEphemeris", "UpdateEphemeris", 7, ""},
        {"CheckEphemeris", "GetEphemerisState", 8, ""},
        {"GetSettings", "GetSettings", 14, ""},
    };
    connect();
    watch->putFile(0x00910001, "activity");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        // succeedOn lifts the failure again after each case, so only the case's own operation
        // fails while it runs.
        watch->failOn(c.failing, FAILURE);
        const std::size_t before = listener.reports().size();
        // Only the operation named by the case runs. RestRequest has no case here, since its
        // failures are checked step by step in a later test.
        for (const Operation& op : allOperations())
        {
            if (op.name == std::string(c.operation))
                op.call(session);
        }
        watch->succeedOn(c.failing);

        const Reports reports = listener.reports();
        ASSERT_EQ(reports.size(), before + 1) << "one error report and nothing else";
        EXPECT_EQ(reports.back().kind, "SessionErrorOccurred");
        EXPECT_EQ(reports.back().type, c.type);
        EXPECT_EQ(reports.back().text, FAILURE_TEXT);
        EXPECT_EQ(reports.back().fileId, c.fileId);
        // Reading the error for the report clears it, all but the last command.
        EXPECT_EQ(watch->lastError().mMessage, L"");
        EXPECT_EQ(watch->lastError().mHidError, L"");
        EXPECT_EQ(watch->lastError().mLastCommand, FAILURE.mLastCommand);
    }
}

// Ids that are not numbers fail before any connection call, with type 15 and the id as the caller
// gave it.
TEST_F(FitnessSessionTest, AFileIdThatIsNoNumberReportsType15)
{
    struct Case
    {
        const char* name;
        std::function<void(ISession*)> call;
        std::wstring text;
    };
    const Case cases[] = {
        {"read", [](ISession* s) { s->ReadFile("activity"); }, L"ReadFile failed to convert fileID to file number"},
        {"write", [](ISession* s) { s->WriteFile("activity", "x"); },
         L"WriteFile failed to convert fileID to file number"},
        {"delete", [](ISession* s) { s->DeleteFile("activity"); },
         L"DeleteFile failed to convert fileID to file number"},
    };
    connect();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.call(session);
        const Reports reports = errors();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().type, 15);
        EXPECT_EQ(reports.back().text, c.text);
        EXPECT_EQ(reports.back().fileId, "activity");
    }
    // Three errors and an empty call list show that none of the three requests reached the
    // connection.
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_TRUE(watch->calls().empty());
}

// A domain error thrown by the connection becomes type 15. ReadFile reports it as a failed id
// conversion, RestRequest as "RestRequest failed" under the URL, and no REST response follows.
TEST_F(FitnessSessionTest, ADomainErrorFromTheConnectionReportsType15ForFileOperations)
{
    connect();
    watch->throwOn("ReadFile");
    session->ReadFile("0x00910001");
    watch->throwOn("ProdUI");
    session->RestRequest(URL, "{}");

    const Reports reports = errors();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, 15);
    EXPECT_EQ(reports[0].text, L"ReadFile failed to convert fileID to file number");
    EXPECT_EQ(reports[0].fileId, "0x00910001");
    EXPECT_EQ(reports[1].type, 15);
    EXPECT_EQ(reports[1].text, L"RestRequest failed");
    EXPECT_EQ(reports[1].fileId, URL);
    EXPECT_EQ(listener.count("SessionRestResponse"), 0u);
}

// A REST request takes four connection steps: it writes the body to 0x00890000, prods the UI
// naming that file, reads the answer from 0x00890001 and deletes it. The request file stays on the
// watch with the body in it.
TEST_F(FitnessSessionTest, RestRequestWritesProdsReadsAndDeletes)
{
    connect();
    watch->putFile(0x00890001, "{\"ok\":true}");
    session->RestRequest(URL, "{\"get\":1}");

    EXPECT_EQ(watch->calls(), Calls({"WriteFile 0x00890000 verify", "ProdUI 1 0x00890000 30",
                                     "ReadFile 0x00890001", "DoDeleteFile 0x00890001"}));
    EXPECT_EQ(watch->file(0x00890000), QByteArray("{\"get\":1}"));
    EXPECT_FALSE(watch->hasFile(0x00890001));
    EXPECT_TRUE(errors().empty());
    const Reports responses = listener.reports("SessionRestResponse");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].fileId, URL);
    EXPECT_EQ(responses[0].data, QByteArray("{\"ok\":true}"));
    // Progress of both directions goes under the URL.
    ASSERT_EQ(listener.count("SessionWriteProgress"), 1u);
    ASSERT_EQ(listener.count("SessionReadProgress"), 1u);
    EXPECT_EQ(listener.reports("SessionWriteProgress")[0].fileId, URL);
    EXPECT_EQ(listener.reports("SessionReadProgress")[0].fileId, URL);
}

// Each case builds its own watch, factory, listener and session, so the calls counted and the
// single error belong to that case alone. The fixture's session stays unused here.
TEST_F(FitnessSessionTest, RestRequestStopsAtTheFailingStep)
{
    struct Case
    {
        const char* failing;
        int type;
        std::wstring text;
        std::size_t calls;  // steps tried, the failing one included
    };
    const Case cases[] = {
        {"WriteFile", 5, L"Write REST", 1},
        {"ProdUI", 16, L"REST prodUI", 2},
        {"ReadFile", 4, L"Read REST", 3},
        {"DoDeleteFile", 6, L"Delete REST", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        auto watchOfCase = std::make_shared<FakeConnectionControl>();
        auto factoryOfCase = std::make_unique<FakeConnectionFactory>(watchOfCase);
        RecordingSessionListener listenerOfCase;
        FitnessSession* restSession = new FitnessSession(SessionID(MUID), &listenerOfCase, factoryOfCase.get());
        restSession->UpdateConnectionIfNeeded(WATCH);
        watchOfCase->putFile(0x00890001, "answer");
        watchOfCase->failOn(c.failing, FAILURE);

        restSession->RestRequest(URL, "{}");
        // Steps after the failing one are never tried, so the count equals the failing step's
        // place in the order write, prod, read, delete.
        EXPECT_EQ(watchOfCase->calls().size(), c.calls);
        const Reports reports = listenerOfCase.reports("SessionErrorOccurred");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].type, c.type);
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(reports[0].fileId, URL);
        EXPECT_EQ(listenerOfCase.count("SessionRestResponse"), 0u);
        // The session is destroyed before its factory, in the same order TearDown keeps.
        restSession->Destroy();
        destroyFactory(factoryOfCase);
    }
}

// A second call for the same watch neither opens a connection nor reports again. The session
// passes itself to the factory as its timeout callback.
TEST_F(FitnessSessionTest, UpdateConnectionIfNeededOpensOnceAndHandsItselfToTheWatchdog)
{
    session->UpdateConnectionIfNeeded(WATCH);
    session->UpdateConnectionIfNeeded(WATCH);
    EXPECT_EQ(watch->created(), 1);
    EXPECT_EQ(listener.count("SessionConnected"), 1u);
    EXPECT_EQ(factory->lastCallback(), static_cast<IConnectionManager::ITimeoutCallback*>(session));
    EXPECT_TRUE(errors().empty());
}

// A connection that is created but not connected counts as a failed open. It gives type 2 with the
// message and HID error only, reads the error without clearing it, destroys the connection, and
// leaves the session disconnected until the next UpdateConnectionIfNeeded creates another.
TEST_F(FitnessSessionTest, AConnectionThatDidNotOpenReportsType2AndIsNotKept)
{
    watch->setConnected(false);
    watch->setLastError(FAILURE);
    session->UpdateConnectionIfNeeded(WATCH);

    Reports reports = errors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, 2);
    EXPECT_EQ(reports[0].text, L"Read failed device gone");
    EXPECT_EQ(reports[0].fileId, "");
    EXPECT_EQ(watch->lastError().mMessage, FAILURE.mMessage) << "read without clearing";
    EXPECT_EQ(watch->destroyed(), 1);
    EXPECT_EQ(listener.count("SessionConnected"), 0u);

    session->ListFiles();
    EXPECT_EQ(errors().back().type, 3);

    // The next arrival of the watch tries again.
    watch->setConnected(true);
    session->UpdateConnectionIfNeeded(WATCH);
    EXPECT_EQ(watch->created(), 2);
    EXPECT_EQ(listener.count("SessionConnected"), 1u);
}

// While the factory refuses, no connection exists at all, so the error carries a fixed text
// instead of one read from a connection.
TEST_F(FitnessSessionTest, ARefusedDeviceReportsType2WithoutAConnection)
{
    factory->setRefusing(true);
    session->UpdateConnectionIfNeeded(WATCH);
    const Reports reports = errors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, 2);
    EXPECT_EQ(reports[0].text, L"No connection for this device");
    EXPECT_EQ(reports[0].fileId, "");
    session->Reboot();
    EXPECT_EQ(errors().back().type, 3);
}

// The second removal finds nothing left to delete, so it neither destroys again nor reports a
// second disconnection.
TEST_F(FitnessSessionTest, ConnectionRemovedDeletesTheConnectionOnce)
{
    connect();
    session->ConnectionRemoved(WATCH);
    session->ConnectionRemoved(WATCH);
    EXPECT_EQ(watch->destroyed(), 1);
    EXPECT_EQ(listener.count("SessionDisconnected"), 1u);
    session->GetDeviceInfo();
    EXPECT_EQ(errors().back().type, 3);
    EXPECT_TRUE(watch->calls().empty());
}

// The timeout error must read the connection's last error before calling Timeout on it, so the
// report carries FAILURE_TEXT. Once the connection is removed, the text says there is none.
TEST_F(FitnessSessionTest, TimedOutReportsType1BeforeTimingOutTheConnection)
{
    connect();
    watch->setLastError(FAILURE);
    session->TimedOut();

    Reports reports = errors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, 1);
    // Taken before Timeout() left its own message.
    EXPECT_EQ(reports[0].text, FAILURE_TEXT);
    EXPECT_EQ(watch->calls(), Calls({"Timeout"}));

    session->ConnectionRemoved(WATCH);
    session->TimedOut();
    reports = errors();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].type, 1);
    EXPECT_EQ(reports[1].text, L"No last command (no connection)");
}

TEST_F(FitnessSessionTest, DestroyReportsDeletedAndClosesTheConnection)
{
    connect();
    FitnessSession* destroyed = session;
    // Setting session to null keeps TearDown from destroying it a second time.
    session = nullptr;
    // Once the deletion is reported the manager may free what the connection releases into.
    int closedWhenReported = -1;
    // The hook runs while the report is made, so closedWhenReported holds the destroy count at
    // that moment. It stays -1 if no SessionDeleted report arrives.
    listener.setOnReport([&](const RecordingSessionListener::Report& report) {
        if (report.kind == "SessionDeleted")
            closedWhenReported = watch->destroyed();
    });
    destroyed->Destroy();
    // Cleared at once, so no later report runs a hook that refers to this test's locals.
    listener.setOnReport(nullptr);
    ASSERT_EQ(listener.count("SessionDeleted"), 1u);
    EXPECT_EQ(listener.reports("SessionDeleted")[0].session, destroyed);
    EXPECT_EQ(closedWhenReported, 1) << "the connection closes before the deletion is reported";
    EXPECT_EQ(watch->destroyed(), 1);
}

namespace
{
// A session as the session manager holds it: requests queue on the session's own thread.
class AsyncFitnessSessionTest : public ::testing::Test
{
protected:
    // The session thread makes the connection report, so SetUp waits for it instead of checking at
    // once.
    void SetUp() override
    {
        factory = std::make_unique<FakeConnectionFactory>();
        watch = factory->control();
        session = new AsyncFitnessSession(SessionID(MUID), &manager, factory.get());
        session->UpdateConnectionIfNeeded(WATCH);
        ASSERT_TRUE(manager.waitFor("SessionConnected", 1, WAIT_MS));
    }

    void TearDown() override
    {
        // Released first because a test may leave the session thread held: that thread must leave
        // the blocked call before it can act on Destroy.
        watch->release();
        if (session)
            destroy();
        destroyFactory(factory);
    }

    // Holds the session thread in the next call of the operation.
    void holdIn(const std::string& operation, const std::function<void()>& request)
    {
        // Waiting until blocked guarantees the thread is inside that call. Whatever is queued next
        // then waits in the queue and runs in priority order once released.
        watch->blockNext(operation);
        request();
        ASSERT_TRUE(watch->waitUntilBlocked(WAIT_MS));
    }

    // Destroys the session and waits until it and its thread are gone.
    void destroy()
    {
        // Destroy returns before the session is gone. The deletion report carries the thread that
        // made it, and that thread is watched until deleted to prove it ended.
        session->Destroy();
        session = nullptr;
        watch->release();
        ASSERT_TRUE(manager.waitFor("SessionDeleted", 1, WAIT_MS));
        QPointer<QObject> thread(manager.reports("SessionDeleted").at(0).thread.data());
        EXPECT_TRUE(waitForDeletion(thread, WAIT_MS)) << "the session thread did not end";
    }

    bool waitForCalls(std::size_t count) { return watch->waitForCalls(count, WAIT_MS); }

    RecordingSessionListener manager;
    std::unique_ptr<FakeConnectionFactory> factory;
    std::shared_ptr<FakeConnectionControl> watch;
    AsyncFitnessSession* session = nullptr;
};
}

// Queued as ReadFile, ListFiles, Reboot, they run as ListFiles, ReadFile, Reboot: listing comes
// before reading, and reading before rebooting.
TEST_F(AsyncFitnessSessionTest, QueuedRequestsRunMostUrgentFirst)
{
    holdIn("GetDeviceInfo", [this] { session->GetDeviceInfo(); });
    session->ReadFile("0x00910003");
    session->ListFiles();
    session->Reboot();
    watch->release();
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(watch->calls(), Calls({"GetDeviceInfo", "ListFiles", "ReadFile 0x00910003", "Reboot"}));
}

// Both reads run before the REST request and the delete, which share a priority value. Between
// those two, the REST request was queued first, so all four of its steps finish before the delete,
// making eight calls with the held GetDeviceInfo.
TEST_F(AsyncFitnessSessionTest, EqualPrioritiesKeepQueueOrderAndRestWaitsBehindLowerValues)
{
    watch->putFile(0x00890001, "answer");
    holdIn("GetDeviceInfo", [this] { session->GetDeviceInfo(); });
    session->RestRequest(URL, "{}");
    session->ReadFile("0x00910002");
    session->DeleteFile("0x00a60001");  // the same priority value as a REST request
    session->ReadFile("0x00910001");
    watch->release();
    ASSERT_TRUE(waitForCalls(8));
    EXPECT_EQ(watch->calls(), Calls({"GetDeviceInfo", "ReadFile 0x00910002", "ReadFile 0x00910001",
                                     "WriteFile 0x00890000 verify", "ProdUI 1 0x00890000 30", "ReadFile 0x00890001",
                                     "DoDeleteFile 0x00890001", "DoDeleteFile 0x00a60001"}));
}

// The four reports are SessionConnected from SetUp, the first read's progress and result, and the
// second read's error. Each names the session itself and was made on a thread other than the
// test's.
TEST_F(AsyncFitnessSessionTest, ReportsReachTheManagerFromTheSessionThreadWithTheSessionItself)
{
    watch->putFile(0x00910001, "activity");
    session->ReadFile("0x00910001");
    session->ReadFile("0x00910002");  // not on the watch
    // Waiting for the error is enough, because the two reads run in the order queued and the error
    // comes from the later one.
    ASSERT_TRUE(manager.waitFor("SessionErrorOccurred", 1, WAIT_MS));
    const Reports reports = manager.reports();
    ASSERT_EQ(reports.size(), 4u);
    for (const auto& report : reports)
    {
        EXPECT_EQ(report.session, static_cast<ISession*>(session)) << report.kind;
        EXPECT_NE(report.thread.data(), QThread::currentThread()) << report.kind;
    }
    EXPECT_EQ(manager.reports("SessionFileRead").at(0).data, QByteArray("activity"));
    EXPECT_EQ(manager.reports("SessionErrorOccurred").at(0).type, 4);
    EXPECT_EQ(manager.reports("SessionErrorOccurred").at(0).fileId, "0x00910002");
}

// A task that throws is reported as a failure of its own operation, with its operation's type and
// id. The Reboot queued right after it must still run.
TEST_F(AsyncFitnessSessionTest, ATaskThatThrowsIsReportedAsItsOperationsFailureAndTheNextTaskRuns)
{
    const struct
    {
        const char* operation;
        std::function<void(ISession*)> request;
        int type;
        std::string fileId;
        std::wstring text;
    } cases[] = {
        {"ListFiles", [](ISession* s) { s->ListFiles(); }, 11, "", L"Stopped by an exception: ListFiles"},
        {"ReadFile", [](ISession* s) { s->ReadFile("0x00910001"); }, 4, "0x00910001",
         L"Stopped by an exception: std::bad_alloc"},
        {"DoDeleteFile", [](ISession* s) { s->DeleteFile("0x00910001"); }, 6, "0x00910001",
         L"Stopped by an exception: std::bad_alloc"},
        {"WriteFile", [](ISession* s) { s->RestRequest(URL, "{}"); }, 16, URL, L"Stopped by an exception: std::bad_alloc"},
    };
    std::size_t calls = 0;
    std::size_t reported = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.operation);
        // A domain error from a file operation means a bad file id: take one that is no such.
        watch->throwOn(c.operation, c.type != 11);
        c.request(session);
        session->Reboot();
        // Each case adds two calls: the one that throws, which for RestRequest is its first step,
        // the write, and the Reboot. Counting Reboots proves that every queued Reboot ran.
        calls += 2;
        ASSERT_TRUE(waitForCalls(calls));
        const Calls made = watch->calls();
        EXPECT_EQ(static_cast<std::size_t>(std::count(made.begin(), made.end(), "Reboot")), calls / 2);
        ASSERT_TRUE(manager.waitFor("SessionErrorOccurred", ++reported, WAIT_MS));
        const RecordingSessionListener::Report error = manager.reports("SessionErrorOccurred").back();
        EXPECT_EQ(error.type, c.type);
        EXPECT_EQ(error.fileId, c.fileId);
        EXPECT_EQ(error.text, c.text);
        watch->succeedOn(c.operation);
    }
}

// The held call still finishes, ClearTasks drops the read and format queued behind it, and the
// Reboot queued after clearing runs.
TEST_F(AsyncFitnessSessionTest, ClearTasksDropsQueuedRequests)
{
    holdIn("GetDeviceInfo", [this] { session->GetDeviceInfo(); });
    session->ReadFile("0x00910001");
    session->Format();
    session->ClearTasks();
    session->Reboot();
    watch->release();
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(watch->calls(), Calls({"GetDeviceInfo", "Reboot"}));
}

// Destroying reports only SessionDeleted, with no SessionDisconnected, yet still destroys the
// connection exactly once.
TEST_F(AsyncFitnessSessionTest, DestroyDeletesTheSessionWithItsConnectionAndEndsItsThread)
{
    AsyncFitnessSession* destroyed = session;
    destroy();
    const Reports deleted = manager.reports("SessionDeleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].session, static_cast<ISession*>(destroyed));
    EXPECT_EQ(watch->destroyed(), 1);
    EXPECT_EQ(manager.kinds(), std::vector<std::string>({"SessionConnected", "SessionDeleted"}));
}

// The ConnectionRemoved queued before Destroy still runs and reports the disconnection, while the
// queued list and read are dropped. Requests made after Destroy, UpdateConnectionIfNeeded
// included, do nothing and report nothing, as the single connection created shows.
TEST_F(AsyncFitnessSessionTest, DestroyRunsLinkTasksQueuedBeforeItAndDropsEverythingElse)
{
    holdIn("GetDeviceInfo", [this] { session->GetDeviceInfo(); });
    session->ListFiles();
    session->ReadFile("0x00910001");
    session->ConnectionRemoved(WATCH);  // priority 0, queued before the exit
    AsyncFitnessSession* destroyed = session;
    session->Destroy();
    // Dropped without an error: the session is still alive while its thread is held.
    destroyed->ReadFile("0x00910002");
    destroyed->UpdateConnectionIfNeeded(WATCH);
    destroyed->ClearTasks();
    session = nullptr;
    watch->release();

    ASSERT_TRUE(manager.waitFor("SessionDeleted", 1, WAIT_MS));
    QPointer<QObject> thread(manager.reports("SessionDeleted").at(0).thread.data());
    EXPECT_TRUE(waitForDeletion(thread, WAIT_MS)) << "the session thread did not end";
    EXPECT_EQ(watch->calls(), Calls({"GetDeviceInfo"}));
    EXPECT_EQ(manager.kinds(), std::vector<std::string>({"SessionConnected", "SessionDeviceInfo",
                                                         "SessionDisconnected", "SessionDeleted"}));
    EXPECT_EQ(watch->created(), 1);
    EXPECT_EQ(watch->destroyed(), 1);
}
