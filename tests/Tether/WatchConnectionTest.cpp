/*
 * Drives KelmarUSBConnection against a scripted HID watch and against an emulated watch kept in a
 * folder, checking opening, device information, reads, writes, deletes, time, settings, prods,
 * logging and the watchdog. Bench builds each connection in a fixed order: the script is applied
 * to the FakeHidWatch, the watchdog thread starts, a WatchdogProbe wraps a real ConnectionManager,
 * and an opener records every product ID tried and hands out the watch on a chosen try. Each call
 * that could block on the watch runs through bounded, so a stuck connection ends the process with
 * a failure instead of hanging the run. SleepRecorder replaces the connection's sleeps with a
 * record, which lets tests check retry waits without spending them.
 */
#include "Tether/ConnectionManager.h"
#include "Tether/DirListTracker.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/IFileProgressCallback.h"
#include "Tether/KelmarOpcode.h"
#include "Tether/KelmarUSBConnection.h"
#include "Tether/WatchConnectionFactory.h"

#include "support/EmulatedWatchFolder.h"
#include "support/FakeHidWatch.h"
#include "support/LogCapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
using Report = FakeHidWatch::Report;
using Answers = std::vector<Report>;

// The serial that the opener is asked for and that progress reports and log lines of the scripted
// watch carry.
const std::wstring MUID = L"FAKEWATCH01";
const unsigned short LARGE_PRODUCT = 0x7477;
const unsigned int ACTIVITY_ID = 0x0091000a;
// Byte offset of the status word in an answer; failStatus puts 1 there, which every test here
// reads as the command failing.
const unsigned int STATUS_OFFSET = 16;
// The single bound for every wait in this file: bounded calls, eventually, the timeout callback
// and the futures of the asynchronous tests.
const auto PATIENCE = std::chrono::seconds(10);

[[noreturn]] void abandon(const char* what)
{
    // stdout is flushed by hand because _Exit skips the normal flushing of streams, and the
    // failure text would be lost with it.
    ADD_FAILURE() << what << " is still waiting after 10 s";
    std::fflush(stdout);
    // The stuck call still uses this test's objects: nothing can be torn down safely.
    std::_Exit(1);
}

// Runs one call on a thread of its own, so that a connection stuck on the watch fails the test
// instead of hanging it.
template <typename Call>
auto bounded(Call call) -> decltype(call())
{
    using Result = decltype(call());
    // The promise is shared with the detached thread, so it stays valid even when that thread
    // outlives this frame after a timeout.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> done = promise->get_future();
    // set_value takes call()'s result, so the call must return a value; callers with nothing to
    // return hand back true. An exception escaping the thread's function ends the process, so
    // calls that may throw catch inside, as the exception test does.
    std::thread([promise, call]() mutable { promise->set_value(call()); }).detach();
    if (done.wait_for(PATIENCE) != std::future_status::ready)
        abandon("the connection call");
    return done.get();
}

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    // Polls every 5 ms and returns false once PATIENCE has passed with the condition still false,
    // leaving the caller to decide what that means.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string pattern(std::size_t length, char seed = 'A')
{
    std::string text;
    // Cycles through 23 characters from the seed: with 'A' the text runs A to W and then starts
    // over.
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>(seed + i % 23);
    return text;
}

// The size is passed explicitly, so the QByteArray takes exactly the string's bytes, zero bytes
// included.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<int>(text.size())); }

// Only the number and the data are set; results such as mSize and mListWord are filled in by the
// connection's read and stat calls.
WatchFile fileOf(unsigned int id, const std::string& data = std::string())
{
    WatchFile file;
    file.mNumber = id;
    file.mData = bytes(data);
    return file;
}

// Byte 3 of each written report holds the opcode, as the time test checks against KELMSG_SETTIME;
// from skips the reports written before a step, such as those of opening.
std::vector<int> opcodesOf(const std::vector<Report>& reports, std::size_t from = 0)
{
    std::vector<int> opcodes;
    for (std::size_t i = from; i < reports.size(); ++i)
        opcodes.push_back(reports[i].at(3));
    return opcodes;
}

int countOf(const std::vector<int>& opcodes, int opcode)
{
    return static_cast<int>(std::count(opcodes.begin(), opcodes.end(), opcode));
}

// Each written report gets exactly one reply, carrying the given 32-bit words at their byte
// offsets.
FakeHidWatch::Handler answerWith(const std::map<std::size_t, std::uint32_t>& words)
{
    return [words](const Report& written) { return Answers{FakeHidWatch::answerTo(written, words)}; };
}

// Places the text from the start of the payload, for commands whose answer is a string.
FakeHidWatch::Handler answerText(const std::string& text)
{
    return [text](const Report& written) {
        Report answer = FakeHidWatch::answerTo(written);
        FakeHidWatch::putBytes(answer, 0, text);
        return Answers{answer};
    };
}

FakeHidWatch::Handler failStatus() { return answerWith({{STATUS_OFFSET, 1}}); }

// Records the connection's waits instead of sleeping them.
class SleepRecorder
{
public:
    // As a Bench member declared before the connection, the recorder is installed before opening
    // starts retrying and stays until the connection is gone.
    SleepRecorder()
    {
        KelmarUSBConnection::setSleepFunction([this](int milliseconds) {
            // Locked because the connection sleeps on the bounded thread while the test reads the
            // list from its own.
            std::lock_guard<std::mutex> lock(mMutex);
            mSleeps.push_back(milliseconds);
        });
    }
    ~SleepRecorder() { KelmarUSBConnection::setSleepFunction(nullptr); }

    std::vector<int> sleeps()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSleeps;
    }

private:
    std::mutex mMutex;
    std::vector<int> mSleeps;
};

// Counts watchdog timeouts and lets a test block until the first one arrives.
class TimeoutRecorder : public IConnectionManager::ITimeoutCallback
{
public:
    // Like the session, the callback may turn to the connection.
    std::function<void()> mAction;

    void TimedOut() override
    {
        // The action runs before the count rises and outside the lock, so a waiter wakes only
        // after the action, such as a call to the connection's Timeout, has finished, and the
        // action holds no mutex while it works.
        if (mAction)
            mAction();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mCount;
        }
        mChanged.notify_all();
    }

    // True once at least one timeout has come within PATIENCE; the predicate also covers a timeout
    // that arrived before the wait began.
    bool waitForTimeout()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, PATIENCE, [&] { return mCount > 0; });
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCount = 0;
};

// The real watchdog, with a short interval for every operation when asked, noting the
// interval changes that the connection makes.
class WatchdogProbe : public IConnectionManager
{
public:
    // An interval above 0 replaces the timeout of every BeginOperation, so a test can make the
    // watchdog fire after 50 ms however long the connection asks for; 0 passes the connection's
    // timeouts through.
    WatchdogProbe(IConnectionManager* watchdog, int intervalMs) : mWatchdog(watchdog), mIntervalMs(intervalMs) {}
    ~WatchdogProbe() override = default;

    void Release() override { mWatchdog->Release(); }
    void SetCallback(ITimeoutCallback* callback) override { mWatchdog->SetCallback(callback); }
    void BeginOperation(int timeoutMs) override { mWatchdog->BeginOperation(mIntervalMs > 0 ? mIntervalMs : timeoutMs); }
    void EndOperation() override { mWatchdog->EndOperation(); }
    void StillAlive() override { mWatchdog->StillAlive(); }
    void PauseTimer() override { mWatchdog->PauseTimer(); }
    int GetTimeout() override { return mWatchdog->GetTimeout(); }
    // Records each interval before forwarding it, in the order the connection sets them; the
    // delete test compares this list.
    void SetTimeout(int timeoutMs) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mChanges.push_back(timeoutMs);
        }
        mWatchdog->SetTimeout(timeoutMs);
    }

    // A copy is returned under the lock, since the connection may still set intervals from its own
    // thread.
    std::vector<int> changes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mChanges;
    }

private:
    IConnectionManager* mWatchdog;
    const int mIntervalMs;
    std::mutex mMutex;
    std::vector<int> mChanges;
};

class ProgressRecorder : public IFileProgressCallback
{
public:
    // Stores each report in arrival order; a verified write fills mReads too, with its read-back.
    void ReadProgress(const TransferProgress& progress) override { mReads.push_back(progress); }
    void WriteProgress(const TransferProgress& progress) override { mWrites.push_back(progress); }

    std::vector<TransferProgress> mReads;
    std::vector<TransferProgress> mWrites;
};

// A connection on the scripted watch, its watchdog on a thread of its own.
class Bench
{
public:
    struct Setup
    {
        int debugLevel = 0;
        // 0: the intervals that the connection asks for.
        int watchdogIntervalMs = 0;
        // Which call of the opener finds the watch, from 0; -1 for none. 2 is 0x7477 in the
        // first round.
        int opensOnTry = 2;
        // Scripts the watch before the connection is made.
        std::function<void(FakeHidWatch&)> script;
    };

    // One call of the opener as recorded: the vendor and product IDs asked for and the serial.
    struct Try
    {
        unsigned short vendorId;
        unsigned short productId;
        std::wstring serial;
    };

    Bench() : Bench(Setup()) {}

    // The order matters: the script must reach the watch before the connection opens and mounts
    // it, the watchdog thread is started before the ConnectionManager that runs on it, and the
    // connection comes last, through bounded, because opening may retry and sleep.
    explicit Bench(const Setup& setup)
    {
        if (setup.script)
            setup.script(watch);
        mWatchdogThread.start();
        // The ConnectionManager is created with new and reached only through the probe; it reports
        // timeouts to callback.
        mProbe = std::make_unique<WatchdogProbe>(new ConnectionManager(&mWatchdogThread, &callback),
                                                 setup.watchdogIntervalMs);
        const int opensOnTry = setup.opensOnTry;
        // Called by the connection for each product ID it tries; the call's index from 0 is
        // compared with opensOnTry, so only that call gets a plug and -1 never matches.
        WatchConnectionFactory::HidOpener opener = [this, opensOnTry](unsigned short vendorId, unsigned short productId,
                                                                      const std::wstring& serial) -> HidDevice* {
            // Locked because the opener runs on the bounded thread while tries() may read from the
            // test's thread.
            std::lock_guard<std::mutex> lock(mTriesLock);
            mTries.push_back({vendorId, productId, serial});
            if (static_cast<int>(mTries.size()) - 1 != opensOnTry)
                return nullptr;
            // The plug reports its closing through plugClosed, which the failed-mount test reads.
            return watch.newPlug([this] { plugClosed = true; });
        };
        mConnection.reset(bounded([&] {
            return new KelmarUSBConnection(SessionID(MUID), mProbe.get(), setup.debugLevel, std::string(), opener);
        }));
    }

    ~Bench()
    {
        // The connection goes first and under bounded, since closing it may still talk to the
        // watch; the watchdog thread is stopped only afterwards.
        bounded([this] {
            mConnection.reset();
            return true;
        });
        mWatchdogThread.quit();
        // A watchdog thread that does not stop within 10 s ends the process like any other stuck
        // wait.
        if (!mWatchdogThread.wait(10000))
            abandon("the watchdog thread");
    }

    KelmarUSBConnection& connection() { return *mConnection; }
    WatchdogProbe& probe() { return *mProbe; }
    ConnectionError error() { return mConnection->GetLastError(false); }
    std::vector<Try> tries()
    {
        std::lock_guard<std::mutex> lock(mTriesLock);
        return mTries;
    }

    // Turns the CRC check of reads on: the device information says the watch supports it.
    void enableCrc()
    {
        watch.addFile(FitnessFileInfo::PREFERENCES_ID, "prefs");
        watch.onCommand(KELMSG_SWVERSION, answerText("1.2.3"));
        FitnessDeviceInfo info(MUID);
        ASSERT_TRUE(bounded([&] { return mConnection->GetDeviceInfo(info); }));
        mConnection->GetLastError(true);
    }

    // Declared first among the members, so the recorder is built before all others and destroyed
    // last.
    SleepRecorder sleeps;
    std::atomic<bool> plugClosed{false};
    // Constructed before the constructor body runs, so both the script and the opener find it
    // ready.
    FakeHidWatch watch{MUID};
    TimeoutRecorder callback;

private:
    std::mutex mTriesLock;
    std::vector<Try> mTries;
    QThread mWatchdogThread;
    std::unique_ptr<WatchdogProbe> mProbe;
    std::unique_ptr<KelmarUSBConnection> mConnection;
};

// The device information of a watch that answers every question well.
void scriptHealthyWatch(FakeHidWatch& watch)
{
    // The preferences file keeps the watch from being taken as in first use.
    watch.answerLikeAHealthyWatch();
    watch.addFile(FitnessFileInfo::PREFERENCES_ID, "prefs");
}
}

// --- Opening

TEST(WatchConnection, TriesEveryProductIdForUpToThreeRounds)
{
    // The product IDs of one round in the order tried; call n asks for round[n % 5].
    const std::vector<unsigned short> round = {0x7474, 0x7475, 0x7477, 0x7476, 0x7480};
    // opensOnTry 12 lies in the third round at index 2, 0x7477, after 13 calls and a 1000 ms wait
    // between rounds; with -1 all three rounds of five run, 15 calls, and there are still only two
    // waits, none after the last round.
    const struct
    {
        const char* name;
        int opensOnTry;
        std::size_t tries;
        std::vector<int> sleeps;
        bool connected;
    } cases[] = {
        {"first try", 0, 1, {}, true},
        {"third round", 12, 13, {1000, 1000}, true},
        {"never", -1, 15, {1000, 1000}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench::Setup setup;
        setup.opensOnTry = c.opensOnTry;
        Bench bench(setup);

        std::vector<unsigned short> tried;
        for (const Bench::Try& t : bench.tries())
        {
            EXPECT_EQ(0x1390, t.vendorId);
            EXPECT_EQ(MUID, t.serial);
            tried.push_back(t.productId);
        }
        std::vector<unsigned short> expected;
        for (std::size_t i = 0; i < c.tries; ++i)
            expected.push_back(round[i % round.size()]);
        EXPECT_EQ(expected, tried);
        EXPECT_EQ(c.sleeps, bench.sleeps.sleeps());
        EXPECT_EQ(c.connected, bench.connection().IsConnected());
        if (c.connected)
        {
            // The client speaks with the report size of the product id that opened.
            const std::size_t reportSize = expected.back() == 0x7474 ? 64 : 256;
            // After opening, the mount is the only thing written; the first case opens on 0x7474
            // and so expects 64-byte reports, the other open case 256.
            EXPECT_EQ(std::vector<int>({KELMSG_FILEMOUNT}), opcodesOf(bench.watch.written()));
            EXPECT_EQ(reportSize, bench.watch.written().at(0).size());
        }
        else
        {
            EXPECT_EQ(L"Failed to create client connection", bench.error().mMessage);
        }
    }
}

TEST(WatchConnection, FailedMountClosesTheDevice)
{
    Bench::Setup setup;
    // Only the mount answers with failure status; the device itself opens on the default try.
    setup.script = [](FakeHidWatch& watch) { watch.onCommand(KELMSG_FILEMOUNT, failStatus()); };
    Bench bench(setup);

    EXPECT_FALSE(bench.connection().IsConnected());
    // The opened plug is closed again when the mount fails, so the connection keeps no device it
    // cannot use.
    EXPECT_TRUE(bench.plugClosed);
    const ConnectionError error = bench.error();
    EXPECT_EQ(L"FileMount in initClient failed", error.mMessage);
    EXPECT_EQ(L"FileMount()", error.mLastCommand);

    // Without a client every operation fails as its command would.
    std::vector<WatchFile> list;
    EXPECT_FALSE(bounded([&] { return bench.connection().ListFiles(list); }));
    EXPECT_EQ(L"DirList failed", bench.error().mMessage);
}

// --- Device information

TEST(WatchConnection, DeviceInfoOfAHealthyWatch)
{
    Bench::Setup setup;
    setup.script = scriptHealthyWatch;
    Bench bench(setup);
    FitnessDeviceInfo info(MUID);

    ASSERT_TRUE(bounded([&] { return bench.connection().GetDeviceInfo(info); }));

    EXPECT_FALSE(info.inRecoveryMode());
    EXPECT_EQ("0x4c040000", info.getProductId());
    EXPECT_EQ("0x3", info.getHwRevision());
    EXPECT_EQ("1.2.345", info.getSwVersion());
    EXPECT_EQ(7u, info.getBLEVersion());
    EXPECT_EQ(1u, info.getIntVolStatus());
    EXPECT_EQ(2u, info.getExtVolStatus());
    EXPECT_FALSE(info.isFirstUse());

    // Both probes answered, so reads are now CRC-checked.
    bench.watch.addFile(ACTIVITY_ID, "data");
    // before counts the reports written so far, so the check looks only at the read's reports,
    // whose first must be the CRC request.
    const std::size_t before = bench.watch.writeCount();
    WatchFile file = fileOf(ACTIVITY_ID);
    ASSERT_TRUE(bounded([&] { return bench.connection().ReadFile(file, nullptr); }));
    EXPECT_EQ(KELMSG_FILECRC, opcodesOf(bench.watch.written(), before).at(0));
}

TEST(WatchConnection, WatchWithoutPreferencesIsInFirstUse)
{
    Bench::Setup setup;
    // The watch has no preferences file, so reading it fails; GetDeviceInfo still succeeds, marks
    // first use and leaves that read as the last error.
    setup.script = [](FakeHidWatch& watch) { watch.onCommand(KELMSG_SWVERSION, answerText("1.2.3")); };
    Bench bench(setup);
    FitnessDeviceInfo info(MUID);

    EXPECT_TRUE(bounded([&] { return bench.connection().GetDeviceInfo(info); }));

    EXPECT_TRUE(info.isFirstUse());
    const ConnectionError error = bench.error();
    EXPECT_EQ(L"FileOpenForRead for preferences", error.mMessage);
    EXPECT_EQ(L"FileOpenForRead(0x00F20000)", error.mLastCommand);
}

TEST(WatchConnection, RecoveryModeIsAskedOnceMoreAfterASecond)
{
    // In "just started" the probe answers 0 and the first question 1, so the connection waits 1000
    // ms and asks again, getting 0: not in recovery. In "recovering" the second answer is 1 too.
    // With the question refused, recovery follows whether SETTIME is refused.
    const struct
    {
        const char* name;
        // Byte 0 of the answers to opcode 34: the probe first, then each question.
        std::vector<unsigned char> modes;
        bool refuseModeQuestion;
        bool refuseSetTime;
        std::vector<int> sleeps;
        bool recovery;
    } cases[] = {
        {"running", {0, 0}, false, false, {}, false},
        {"just started", {0, 1, 0}, false, false, {1000}, false},
        {"recovering", {0, 1, 1}, false, false, {1000}, true},
        {"old firmware, running", {}, true, false, {}, false},
        {"old firmware, recovering", {}, true, true, {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench::Setup setup;
        setup.script = [&c](FakeHidWatch& watch) {
            scriptHealthyWatch(watch);
            auto asked = std::make_shared<std::size_t>(0);
            const std::vector<unsigned char> modes = c.modes;
            watch.onCommand(KELMSG_GETRECOVERYMODE, [asked, modes](const Report& written) {
                Report answer = FakeHidWatch::answerTo(written);
                // The answer index is clamped to the last entry, so further questions repeat it;
                // the empty lists appear only together with refusing the command.
                answer[FakeHidWatch::HEADER_SIZE] = modes.at(std::min(*asked, modes.size() - 1));
                ++*asked;
                return Answers{answer};
            });
            if (c.refuseModeQuestion)
                watch.refuse(KELMSG_GETRECOVERYMODE);
            if (c.refuseSetTime)
                watch.refuse(KELMSG_SETTIME);
        };
        Bench bench(setup);
        FitnessDeviceInfo info(MUID);

        // A watch in recovery mode still describes itself when its product id is read.
        EXPECT_TRUE(bounded([&] { return bench.connection().GetDeviceInfo(info); }));

        EXPECT_EQ(c.recovery, info.inRecoveryMode());
        EXPECT_EQ(c.sleeps, bench.sleeps.sleeps());
        EXPECT_EQ("0x4c040000", info.getProductId());
        const std::vector<int> opcodes = opcodesOf(bench.watch.written());
        // A watch in recovery is not asked its software version, which then stays empty.
        EXPECT_EQ(c.recovery ? 0 : 1, countOf(opcodes, KELMSG_SWVERSION));
        EXPECT_EQ(c.recovery ? "" : "1.2.345", info.getSwVersion());
    }
}

TEST(WatchConnection, FirmwareVersionMustBeFiveToEightDigitsAndDots)
{
    const struct
    {
        std::string version;  // empty: the command fails
        bool accepted;
        std::string reported;
    } cases[] = {
        {"1.1.1", true, "1.1.1"},
        {"99.99.99", true, "99.99.99"},
        {"1.2.345", true, "1.2.345"},
        {"1.2", false, "1.2"},
        {"123.45.678", false, "123.45.678"},
        {"1.2.3a", false, "1.2.3a"},
        {"1-2-3", false, "1-2-3"},
        {"", false, "0.0.0"},
    };
    // Accepted versions are five to eight characters of digits and dots: "1.2" is too short,
    // "123.45.678" too long, and a letter or dash is refused even at a fitting length. A refused
    // text is still reported, while a failed command leaves "0.0.0".
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        Bench::Setup setup;
        setup.script = [&c](FakeHidWatch& watch) {
            scriptHealthyWatch(watch);
            if (c.version.empty())
                watch.refuse(KELMSG_SWVERSION);
            else
                watch.onCommand(KELMSG_SWVERSION, answerText(c.version));
        };
        Bench bench(setup);
        FitnessDeviceInfo info(MUID);

        EXPECT_EQ(c.accepted, bounded([&] { return bench.connection().GetDeviceInfo(info); }));

        EXPECT_EQ(c.reported, info.getSwVersion());
        // A refused version ends the sequence before the preferences are looked at.
        const std::vector<int> opcodes = opcodesOf(bench.watch.written());
        EXPECT_EQ(c.accepted ? 1 : 0, countOf(opcodes, KELMSG_FILEOPENFORREAD));
        if (c.version.empty())
        {
            EXPECT_EQ(L"GetSwVersion failed", bench.error().mMessage);
        }
    }
}

// --- Reading

TEST(WatchConnection, ReadReportsProgressAfterEach8192Bytes)
{
    Bench bench;
    // 10000 bytes make 41 full chunks of 242 bytes and one of 78, hence the 42 reads counted
    // below.
    const std::string data = pattern(10000, 'a');
    // 0x1234 is the list word the watch keeps for the file; the read copies it to mListWord.
    bench.watch.addFile(ACTIVITY_ID, data, 0x1234);
    WatchFile file = fileOf(ACTIVITY_ID);
    ProgressRecorder progress;

    ASSERT_TRUE(bounded([&] { return bench.connection().ReadFile(file, &progress); }));

    EXPECT_EQ(bytes(data), file.mData);
    EXPECT_EQ(10000u, file.mSize);
    EXPECT_EQ(0x1234u, file.mListWord);
    // 242-byte chunks: the 34th passes 8192 bytes; the last 1772 bytes report nothing.
    ASSERT_EQ(1u, progress.mReads.size());
    EXPECT_EQ(SessionID(MUID), progress.mReads[0].mID);
    EXPECT_EQ(ACTIVITY_ID, progress.mReads[0].mFileId);
    EXPECT_EQ(10000u, progress.mReads[0].mTotal);
    // 33 chunks give 7986 bytes, still below 8192, so the single report falls at 34 * 242 = 8228.
    EXPECT_EQ(34u * 242u, progress.mReads[0].mDone);
    EXPECT_EQ(42, countOf(opcodesOf(bench.watch.written()), KELMSG_FILEREAD));
    EXPECT_TRUE(progress.mWrites.empty());
}

TEST(WatchConnection, OnlyActivityFilesAreRemembered)
{
    const struct
    {
        unsigned int id;
        bool remembered;
    } cases[] = {
        {0x00910000, true},
        {0x0091ffff, true},
        {0x00920000, false},
        {0x00850000, false},
    };
    // One bench serves all cases, so each case's data names its ID to stay distinct from contents
    // that earlier cases, or earlier tests on the same MUID, left in the static tracker.
    Bench bench;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(FitnessFileInfo::GetIdText(c.id));
        const std::string data = "contents of " + FitnessFileInfo::GetIdText(c.id) + " in this test";
        bench.watch.addFile(c.id, data);
        WatchFile file = fileOf(c.id);
        ASSERT_TRUE(bounded([&] { return bench.connection().ReadFile(file, nullptr); }));
        // In this table 0x00910000 and 0x0091ffff are remembered, 0x00920000 and 0x00850000 are
        // not.
        EXPECT_EQ(c.remembered, DirListTracker::seenFileContents(MUID, bytes(data)));
    }
}

TEST(WatchConnection, ReadChecksTheCrcWhenItCanHaveOne)
{
    const struct
    {
        const char* name;
        bool corrupt;
        bool crcCommandFails;
        bool result;
        std::wstring message;
    } cases[] = {
        {"matching", false, false, true, L""},
        {"mismatch", true, false, false, L"Read File CRC mismatch"},
        {"no CRC", false, true, true, L"FileCRC for read remote"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.enableCrc();
        const std::string data = pattern(1000);
        bench.watch.addFile(ACTIVITY_ID, data);
        if (c.corrupt)
            bench.watch.corruptCrc(ACTIVITY_ID);
        // A 1 in the word at offset 4 of the CRC answer makes the CRC command fail; the read then
        // completes without the check, yet leaves the CRC message as the last error.
        if (c.crcCommandFails)
            bench.watch.onCommand(KELMSG_FILECRC, answerWith({{4, 1}}));
        WatchFile file = fileOf(ACTIVITY_ID);

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().ReadFile(file, nullptr); }));

        EXPECT_EQ(c.message, bench.error().mMessage);
        // The data is in the file in every case, a CRC mismatch included.
        EXPECT_EQ(bytes(data), file.mData);
    }
}

TEST(WatchConnection, FailedReadClosesTheFile)
{
    const unsigned int id = ACTIVITY_ID;
    // Every failure after a successful open ends with the file closed, as the last command and the
    // last written opcode show. "read fails" answers with a word 0 that is not the file's ID,
    // "short chunk" with 99 bytes where more were due, and "larger" with 0x7FFFFFF0 bytes, above
    // the limit the message names.
    const struct
    {
        const char* name;
        unsigned char opcode;
        FakeHidWatch::Handler handler;
        std::wstring message;
        std::wstring lastCommand;
    } cases[] = {
        {"stat fails", KELMSG_FILESTAT, failStatus(), L"FileStat for read remote", L"FileClose(file.mNumber)"},
        {"empty", KELMSG_FILESTAT, answerWith({{4, id}, {12, 0}}), L"FileStat for read remote: size 0",
         L"FileClose(file.mNumber)"},
        {"larger than a watch holds", KELMSG_FILESTAT, answerWith({{4, id}, {12, 0x7FFFFFF0}}),
         L"FileStat for read remote: size 2147483632 beyond 67108864", L"FileClose(file.mNumber)"},
        {"read fails", KELMSG_FILEREAD, answerWith({{0, ~id}}), L"FileRead during read remote",
         L"FileClose(file.mNumber)"},
        {"zero bytes", KELMSG_FILEREAD, answerWith({{0, id}, {4, 0}}), L"Read File got ZERO bytes",
         L"FileClose(file.mNumber)"},
        {"short chunk", KELMSG_FILEREAD, answerWith({{0, id}, {4, 99}}), L"Read File got wrong number of bytes",
         L"FileClose(file.mNumber)"},
        {"close fails", KELMSG_FILECLOSE, failStatus(), L"FileClose after read remote", L"FileClose(file.mNumber)"},
        {"missing", KELMSG_FILEOPENFORREAD, failStatus(), L"FileOpenForRead for read remote",
         L"FileOpenForRead(file.mNumber)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.watch.addFile(id, pattern(100));
        bench.watch.onCommand(c.opcode, c.handler);
        WatchFile file = fileOf(id);

        EXPECT_FALSE(bounded([&] { return bench.connection().ReadFile(file, nullptr); }));

        const ConnectionError error = bench.error();
        EXPECT_EQ(c.message, error.mMessage);
        EXPECT_EQ(c.lastCommand, error.mLastCommand);
        const std::vector<int> opcodes = opcodesOf(bench.watch.written());
        // A failed open leaves nothing to close, so the open itself is the last report written.
        EXPECT_EQ(c.opcode == KELMSG_FILEOPENFORREAD ? KELMSG_FILEOPENFORREAD : KELMSG_FILECLOSE, opcodes.back());
    }
}

TEST(WatchConnection, AReadEndedByAnExceptionClosesTheFile)
{
    // Throws from the first progress report, which for 10000 bytes comes after 34 chunks,
    // mid-read.
    class ThrowingProgress : public IFileProgressCallback
    {
    public:
        void ReadProgress(const TransferProgress&) override { throw std::runtime_error("no room for progress"); }
        void WriteProgress(const TransferProgress&) override {}
    };
    Bench bench;
    bench.watch.addFile(ACTIVITY_ID, pattern(10000));
    WatchFile file = fileOf(ACTIVITY_ID);
    ThrowingProgress progress;

    const std::string thrown = bounded([&] {
        try
        {
            bench.connection().ReadFile(file, &progress);
        }
        catch (const std::runtime_error& e)
        {
            return std::string(e.what());
        }
        return std::string();
    });

    EXPECT_EQ("no room for progress", thrown);
    // The close is written even though the read was left by an exception.
    EXPECT_EQ(KELMSG_FILECLOSE, opcodesOf(bench.watch.written()).back());
}

// --- Writing and deleting

TEST(WatchConnection, FailedAppendStartsOverFromTheDelete)
{
    const unsigned int id = 0x00b10001;
    const struct
    {
        const char* name;
        std::function<bool(int)> appendFails;  // by the append's number, from 1
        bool result;
        std::vector<int> sleeps;
        std::vector<int> opcodes;
    } cases[] = {
        {"second append fails once", [](int n) { return n == 2; }, true, {1000},
         // Attempt 1: no file to delete, two appends, close. Attempt 2: the file of attempt 1
         // is deleted, then three appends.
         {6, 2, 4, 4, 12, 6, 5, 12, 3, 2, 4, 4, 4, 12}},
        {"second append always fails", [](int n) { return n % 2 == 0; }, false, {1000, 1000, 1000},
         {6, 2, 4, 4, 12, 6, 5, 12, 3, 2, 4, 4, 12, 6, 5, 12, 3, 2, 4, 4, 12}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        // The counter runs across attempts, so n keeps rising after a restart: with n % 2 == 0 the
        // second append of every attempt fails. 600 bytes need three 246-byte appends when nothing
        // fails.
        auto appends = std::make_shared<int>(0);
        const std::function<bool(int)> appendFails = c.appendFails;
        bench.watch.onCommand(KELMSG_FILEAPPEND, [appends, appendFails](const Report& written) {
            Report answer = FakeHidWatch::answerTo(written);
            if (appendFails(++*appends))
                FakeHidWatch::putWord(answer, STATUS_OFFSET, 1);
            return Answers{answer};
        });
        const std::size_t before = bench.watch.writeCount();
        WatchFile file = fileOf(id, pattern(600));

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().WriteFile(file, false, nullptr); }));

        EXPECT_EQ(c.opcodes, opcodesOf(bench.watch.written(), before));
        // Each failed attempt is followed by a 1000 ms wait, the last one too: one failure gives
        // one wait, three failed attempts give three and then the failure is returned.
        EXPECT_EQ(c.sleeps, bench.sleeps.sleeps());
        if (!c.result)
        {
            const ConnectionError error = bench.error();
            EXPECT_EQ(L"FileAppend during write file", error.mMessage);
            EXPECT_EQ(L"FileAppend(file.mNumber, pData, writeLength)", error.mLastCommand);
        }
    }
}

TEST(WatchConnection, VerifiedWriteComparesTheReadBack)
{
    const unsigned int id = 0x00b10002;
    const std::string data = pattern(1000);
    const struct
    {
        const char* name;
        std::function<std::string(std::string)> change;  // what the watch makes of the file
        bool result;
    } cases[] = {
        {"kept", nullptr, true},
        {"one byte changed", [](std::string s) { return s.replace(500, 1, "#"); }, false},
        {"one byte lost", [](std::string s) { s.pop_back(); return s; }, false},
        {"one byte more", [](std::string s) { return s + "#"; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        auto changed = std::make_shared<bool>(false);
        FakeHidWatch& watch = bench.watch;
        const std::function<std::string(std::string)> change = c.change;
        // The watch alters the file as the write closes it.
        bench.watch.onCommand(KELMSG_FILECLOSE, [&watch, changed, change, id, &data](const Report& written) {
            if (change && !*changed && watch.file(id).size() == data.size())
            {
                *changed = true;
                watch.addFile(id, change(watch.file(id)));
            }
            return Answers{FakeHidWatch::answerTo(written)};
        });
        WatchFile file = fileOf(id, data);

        // The connection reads the file back after writing; any change of content or length fails
        // the write with the verify message.
        EXPECT_EQ(c.result, bounded([&] { return bench.connection().WriteFile(file, true, nullptr); }));

        if (c.result)
        {
            EXPECT_EQ(data, bench.watch.file(id));
        }
        else
        {
            EXPECT_EQ(L"WriteFile verify failed", bench.error().mMessage);
        }
    }
}

TEST(WatchConnection, WriteReportsProgressAfterEach4096Bytes)
{
    Bench bench;
    const unsigned int id = 0x00b10003;
    // 10000 bytes take 41 appends of 246 bytes; reports fall at 17 * 246 = 4182 and 34 * 246 =
    // 8364, the first totals past 4096 and 8192, and a third would need 51 appends.
    const std::string data = pattern(10000);
    WatchFile file = fileOf(id, data);
    ProgressRecorder progress;

    ASSERT_TRUE(bounded([&] { return bench.connection().WriteFile(file, true, &progress); }));

    EXPECT_EQ(data, bench.watch.file(id));
    // 246-byte chunks: the 17th and the 34th pass the 4096-byte budget.
    std::vector<unsigned int> written;
    for (const TransferProgress& p : progress.mWrites)
        written.push_back(p.mDone);
    EXPECT_EQ(std::vector<unsigned int>({17u * 246u, 34u * 246u}), written);
    // The read-back reports as a read.
    ASSERT_EQ(1u, progress.mReads.size());
    // The verification read reports like any other read: one report at 8228 bytes.
    EXPECT_EQ(34u * 242u, progress.mReads[0].mDone);
}

TEST(WatchConnection, DeleteGivesLargeFilesMoreTime)
{
    const unsigned int id = 0x00b10004;
    // For the 123456-byte file the delete's interval is 30000 ms plus 123000, after which 30000 is
    // set back; a missing file fails at the stat's open and changes no interval.
    const struct
    {
        const char* name;
        bool exists;
        bool result;
        std::vector<int> intervals;
        std::wstring message;
    } cases[] = {
        {"existing", true, true, {123000 + 30000, 30000}, L""},
        {"missing", false, false, {}, L"FileOpenForRead for file stat"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.exists)
            bench.watch.addFile(id, std::string(123456, 'x'));
        WatchFile file = fileOf(id);

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().DoDeleteFile(file); }));

        // Either way no file with that ID is left on the watch.
        EXPECT_FALSE(bench.watch.hasFile(id));
        EXPECT_EQ(c.intervals, bench.probe().changes());
        EXPECT_EQ(c.message, bench.error().mMessage);
        EXPECT_EQ(c.exists ? 1 : 0, countOf(opcodesOf(bench.watch.written()), KELMSG_FILEDELETE));
    }
}

TEST(WatchConnection, StatFailuresNameTheirStep)
{
    const unsigned int id = 0x00b10005;
    // Each message names the step that failed; when both stat and close fail, the kept message is
    // the close's, naming the stat error.
    const struct
    {
        const char* name;
        bool exists;
        bool statFails;
        bool closeFails;
        bool result;
        std::wstring message;
    } cases[] = {
        {"existing", true, false, false, true, L""},
        {"missing", false, false, false, false, L"FileOpenForRead for file stat"},
        {"stat fails", true, true, false, false, L"FileStat"},
        {"close fails", true, false, true, false, L"FileClose after file stat"},
        {"stat and close fail", true, true, true, false, L"FileClose after stat error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.exists)
            bench.watch.addFile(id, pattern(321), 0xabcd);
        if (c.statFails)
            bench.watch.onCommand(KELMSG_FILESTAT, failStatus());
        if (c.closeFails)
            bench.watch.onCommand(KELMSG_FILECLOSE, failStatus());
        WatchFile file = fileOf(id);

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().StatFile(file); }));

        EXPECT_EQ(c.message, bench.error().mMessage);
        // The stat answer is kept even when the close after it fails.
        const bool statted = c.exists && !c.statFails;
        EXPECT_EQ(statted ? 321u : 0u, file.mSize);
        EXPECT_EQ(statted ? 0xabcdu : 0u, file.mListWord);
    }
}

TEST(WatchConnection, GolfPayloadIsPolledUntilProcessed)
{
    const unsigned int id = FitnessFileInfo::GOLF_PAYLOAD_ID;
    const unsigned int size = 400;
    struct Status
    {
        std::uint32_t state;
        std::uint32_t processed;
        std::uint32_t total;
    };
    // Done counts the write's size, then processed / total of a second size, and with verify one
    // more size for the read-back: {6, 1, 4} after the 400-byte write gives 400 + 100. In this
    // table 7 ends with success, 3 and 2 with the messages shown, and 6 keeps polling, 500 times
    // before the timeout.
    const struct
    {
        const char* name;
        std::vector<Status> answers;  // the last one repeats
        bool verify;
        bool result;
        std::wstring message;  // of a failure
        std::size_t polls;
        std::vector<unsigned int> done;  // of the progress reports
    } cases[] = {
        {"done at once", {{7, 0, 0}}, false, true, L"", 1, {2 * size}},
        {"a quarter, then done", {{6, 1, 4}, {7, 4, 4}}, false, true, L"", 2, {size / 4 + size, 2 * size}},
        {"verified", {{6, 1, 4}, {7, 4, 4}}, true, true, L"", 2, {size / 4 + 2 * size, 3 * size}},
        {"bad CRC", {{6, 1, 4}, {3, 0, 0}}, false, false, L"Golf Payload: CRCFail", 2, {size / 4 + size}},
        {"no file", {{2, 0, 0}}, false, false, L"Golf Payload: NoFile", 1, {}},
        // Without a total the processing counts as whole.
        {"never done", {{6, 0, 0}}, false, false, L"Golf Payload timeout", 500,
         std::vector<unsigned int>(500, 2 * size)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        auto polls = std::make_shared<std::size_t>(0);
        const std::vector<Status> answers = c.answers;
        bench.watch.onCommand(KELMSG_PAYLOADSTATUS, [polls, answers](const Report& written) {
            // The answer index is clamped, so the last status repeats for every further poll.
            const Status& status = answers.at(std::min(*polls, answers.size() - 1));
            ++*polls;
            return Answers{FakeHidWatch::answerTo(written, {{0, status.state}, {4, status.processed}, {8, status.total}})};
        });
        WatchFile file = fileOf(id, pattern(size));
        ProgressRecorder progress;

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().WriteFile(file, c.verify, &progress); }));

        if (!c.result)
        {
            EXPECT_EQ(c.message, bench.error().mMessage);
        }
        EXPECT_EQ(c.polls, *polls);
        // One 5000 ms wait per poll, recorded instead of slept, which keeps the 500-poll case
        // fast.
        EXPECT_EQ(std::vector<int>(c.polls, 5000), bench.sleeps.sleeps());
        std::vector<unsigned int> done;
        for (const TransferProgress& p : progress.mWrites)
            done.push_back(p.mDone);
        EXPECT_EQ(c.done, done);
        const std::vector<int> opcodes = opcodesOf(bench.watch.written());
        // Exactly one KELMSG_RUNTEST is written however many polls follow.
        EXPECT_EQ(1, countOf(opcodes, KELMSG_RUNTEST));
    }
}

// --- Time, ephemeris, prod

TEST(WatchConnection, TimeTravelsInTheFirstTwoWords)
{
    // The same 32-bit value fills words 0 and 4: 0x7FFFFFFF is sent as 0, and -5 as its
    // two's-complement form 0xFFFFFFFB.
    const struct
    {
        int utc;
        unsigned int word;
    } sent[] = {
        {1700000000, 1700000000u},
        {0x7FFFFFFF, 0u},
        {-5, 0xFFFFFFFBu},
    };
    Bench bench;
    for (const auto& c : sent)
    {
        SCOPED_TRACE(c.utc);
        ASSERT_TRUE(bounded([&] { return bench.connection().SetTime(c.utc); }));
        const Report report = bench.watch.written().back();
        ASSERT_EQ(KELMSG_SETTIME, report.at(3));
        EXPECT_EQ(c.word, FakeHidWatch::word(report, 0));
        EXPECT_EQ(c.word, FakeHidWatch::word(report, 4));
        for (std::size_t offset = 8; offset < 20; offset += 4)
            EXPECT_EQ(0u, FakeHidWatch::word(report, offset));
    }

    const struct
    {
        std::uint32_t first;
        std::uint32_t second;
        int utc;
    } read[] = {
        {1700000000u, 0u, 1700000000},
        // 2 * 0x7FFFFFFF + 5 wraps around in 32 bits.
        {5u, 2u, 3},
    };
    // The time read back is the first word plus the second times 0x7FFFFFFF, kept to 32 bits: 5 +
    // 2 * 0x7FFFFFFF leaves 3.
    for (const auto& c : read)
    {
        SCOPED_TRACE(c.utc);
        bench.watch.onCommand(KELMSG_GETTIME, answerWith({{0, c.first}, {4, c.second}}));
        int utc = 0;
        ASSERT_TRUE(bounded([&] { return bench.connection().GetTime(utc); }));
        EXPECT_EQ(c.utc, utc);
    }
}

TEST(WatchConnection, SettingsAnswerWhatWasAsked)
{
    // The battery answer's first three bytes are percent, charging and error; an error byte of 0
    // or 1 gives a report with that error flag, 2 gives no report at all.
    const struct
    {
        const char* name;
        unsigned char batteryError;
        bool hasBattery;
    } cases[] = {
        {"battery report", 0, true},
        {"battery error", 1, true},
        {"no battery report", 2, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.watch.onCommand(KELMSG_GETTIME, answerWith({{0, 1700000000u}}));
        const unsigned char batteryError = c.batteryError;
        bench.watch.onCommand(KELMSG_BATTERY, [batteryError](const Report& written) {
            Report answer = FakeHidWatch::answerTo(written);
            FakeHidWatch::putBytes(answer, 0, std::string({80, 1, static_cast<char>(batteryError)}));
            return Answers{answer};
        });
        SessionSettings request;
        request.retreiveTime().retreiveBatteryInfo();
        SessionSettings answer;

        // Only time and battery are asked, and each answer raises only its own flag.
        EXPECT_TRUE(bounded([&] { return bench.connection().GetSettings(request, answer); }));

        EXPECT_TRUE(answer.hasTime());
        EXPECT_EQ(1700000000, answer.getTime());
        EXPECT_EQ(c.hasBattery, answer.hasBatteryInfo());
        if (c.hasBattery)
        {
            EXPECT_EQ(80, answer.getBatteryPercent());
            EXPECT_TRUE(answer.getBatteryCharging());
            EXPECT_EQ(c.batteryError != 0, answer.getBatteryError());
        }
    }
}

TEST(WatchConnection, MissingEphemerisIsNoError)
{
    for (const bool present : {true, false})
    {
        SCOPED_TRACE(present ? "present" : "missing");
        Bench bench;
        if (present)
            bench.watch.addFile(FitnessFileInfo::DECODED_EPHEMERIS_ID, "eph");
        // An earlier failure leaves its message behind.
        WatchFile absent = fileOf(0x00b1ffff);
        ASSERT_FALSE(bounded([&] { return bench.connection().StatFile(absent); }));
        bool missing = !present;

        EXPECT_TRUE(bounded([&] { return bench.connection().GetEphemerisState(missing); }));

        EXPECT_EQ(!present, missing);
        // A present file is opened and closed; for a missing one the open fails, yet
        // GetEphemerisState returns true and the earlier StatFile message is cleared.
        EXPECT_EQ(present ? KELMSG_FILECLOSE : KELMSG_FILEOPENFORREAD, opcodesOf(bench.watch.written()).back());
        if (!present)
        {
            EXPECT_EQ(L"", bench.error().mMessage);
        }
    }
}

TEST(WatchConnection, ProdUiWaitsForTheWatchsVerdict)
{
    const unsigned int id = 0x12345678;
    const struct
    {
        const char* name;
        int state;  // -1: no notification
        int waits;
        bool result;
        std::wstring message;
    } cases[] = {
        {"done", 4, 30, true, L""},
        {"failed", 5, 30, false, L"ProidUI FAILED"},
        {"silent", -1, 1, false, L"ProdUI TIMEOUT"},
    };
    const std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        const int state = c.state;
        // The notification carries the state at byte 6 and the eight result bytes from byte 7; the
        // connection copies those bytes into mData.
        bench.watch.onCommand(KELMSG_UIPROD, [state, &data](const Report& written) {
            Answers answers{FakeHidWatch::answerTo(written)};
            if (state >= 0)
            {
                std::vector<unsigned char> payload(20, 0);
                payload[6] = static_cast<unsigned char>(state);
                std::copy(data.begin(), data.end(), payload.begin() + 7);
                answers.push_back(FakeHidWatch::notification(payload));
            }
            return answers;
        });
        WatchFile file = fileOf(id);

        EXPECT_EQ(c.result, bounded([&] { return bench.connection().ProdUI(1, file, c.waits); }));

        EXPECT_EQ(c.message, bench.error().mMessage);
        if (c.state >= 0)
        {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), 8), file.mData);
        }
        const Report prod = bench.watch.written().back();
        ASSERT_EQ(KELMSG_UIPROD, prod.at(3));
        const std::vector<unsigned char> payload(prod.begin() + 4, prod.begin() + 4 + 19);
        EXPECT_EQ(std::vector<unsigned char>({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}),
                  payload);
    }
}

TEST(WatchConnection, ProdUiEndsWhenTheWatchIsPulled)
{
    Bench bench;
    WatchFile file = fileOf(FitnessFileInfo::REST_REQ_FILE_ID);
    // std::async instead of bounded, so the test can pull the watch while the call is still
    // waiting.
    std::future<bool> prod = std::async(std::launch::async, [&] { return bench.connection().ProdUI(1, file, 30); });

    // Pulled once the watch took the prod and the connection waits for its verdict.
    const bool waiting = eventually([&] { return bench.error().mLastCommand == L"WaitForNotification"; });
    // Unplugging ends the wait with a HID failure carrying the fake watch's own error text.
    bench.watch.unplug(false);
    if (prod.wait_for(PATIENCE) != std::future_status::ready)
        abandon("the prod");

    EXPECT_TRUE(waiting);
    EXPECT_FALSE(prod.get());
    const ConnectionError error = bench.error();
    EXPECT_EQ(L"HID FAILURE", error.mMessage);
    EXPECT_EQ(L"fake watch unplugged", error.mHidError);
}

// --- Logging and the watchdog

TEST(WatchConnection, TracesOnlyWithDebugBitZero)
{
    const QString where = QStringLiteral("KelmarUSBConnection::StatFile");
    const QStringList none;
    const QStringList ok = {QStringLiteral("Enter {"), QStringLiteral("Exit OK }")};
    const QStringList failed = {QStringLiteral("Enter {"), QStringLiteral("Exit FAIL }")};
    const struct
    {
        int debugLevel;
        bool exists;
        QStringList traces;
    } cases[] = {
        {0, true, none}, {2, false, none}, {1, true, ok}, {3, true, ok}, {1, false, failed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "debug level " << c.debugLevel << (c.exists ? ", existing" : ", missing"));
        Bench::Setup setup;
        setup.debugLevel = c.debugLevel;
        Bench bench(setup);
        if (c.exists)
            bench.watch.addFile(ACTIVITY_ID, "data");
        WatchFile file = fileOf(ACTIVITY_ID);
        LogCapture log;

        EXPECT_EQ(c.exists, bounded([&] { return bench.connection().StatFile(file); }));

        EXPECT_EQ(c.traces, log.texts(where));
    }
}

TEST(WatchConnection, TimeoutLogsAndAsksForTheWatchAgain)
{
    for (const int debugLevel : {0, 1})
    {
        SCOPED_TRACE(debugLevel);
        Bench::Setup setup;
        setup.debugLevel = debugLevel;
        Bench bench(setup);
        LogCapture log;

        // Called directly, as the watchdog callback would call it; no watch traffic is needed.
        bench.connection().Timeout();

        EXPECT_EQ(L"Connection timeout. Please REMOVE and REINSERT the device", bench.error().mMessage);
        std::vector<Logger::Entry> errors;
        for (const Logger::Entry& entry : log.entries())
            if (entry.level == Logger::Error)
                errors.push_back(entry);
        // Only debug level 1 logs the timeout as an error, with code 999 and the MUID at the front
        // of the text; the error message is set at either level.
        ASSERT_EQ(debugLevel == 1 ? 1u : 0u, errors.size());
        if (!errors.empty())
        {
            EXPECT_EQ(999u, errors[0].code);
            EXPECT_EQ(QStringLiteral("KelmarUSBConnection::Timeout"), errors[0].where);
            EXPECT_EQ(QStringLiteral("FAKEWATCH01: XXXXXX CONNECTION TIMEOUT XXXX"), errors[0].text);
        }
    }
}

TEST(WatchConnection, LateAnswerTimesOutWhileTheCommandStillWaits)
{
    Bench::Setup setup;
    setup.debugLevel = 1;
    // A 50 ms watchdog against a 1500 ms answer delay makes the watchdog fire mid-command; the
    // callback then calls Timeout on the connection.
    setup.watchdogIntervalMs = 50;
    Bench bench(setup);
    bench.callback.mAction = [&bench] { bench.connection().Timeout(); };
    LogCapture log;
    bench.watch.setAnswerDelay(1500);

    int utc = 0;
    std::future<bool> command = std::async(std::launch::async, [&] { return bench.connection().GetTime(utc); });
    const bool timedOut = bench.callback.waitForTimeout();
    // Checked right after the timeout: the command must still be blocked, so the timeout does not
    // end it.
    const bool stillWaiting = command.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    if (command.wait_for(PATIENCE) != std::future_status::ready)
        abandon("the late command");

    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(stillWaiting);
    // The late answer still completes the command, only one timeout is counted, and the error
    // keeps the timeout message and names the command that was waiting.
    EXPECT_TRUE(command.get());
    EXPECT_EQ(1, bench.callback.count());
    EXPECT_TRUE(log.contains(QStringLiteral("KelmarUSBConnection::Timeout"),
                             QStringLiteral("FAKEWATCH01: XXXXXX CONNECTION TIMEOUT XXXX")));
    const ConnectionError error = bench.error();
    EXPECT_EQ(L"Connection timeout. Please REMOVE and REINSERT the device", error.mMessage);
    EXPECT_EQ(L"GetTime(&platformtime)", error.mLastCommand);
}

TEST(WatchConnection, SteadyAnswersKeepALongReadAlive)
{
    Bench::Setup setup;
    setup.watchdogIntervalMs = 400;
    Bench bench(setup);
    // 40 chunks 20 ms apart take twice the interval; each one alone takes far less.
    bench.watch.setAnswerDelay(20);
    // 40 * 242 = 9680 bytes, exactly 40 full chunks.
    const std::string data = pattern(40 * 242);
    bench.watch.addFile(ACTIVITY_ID, data);
    WatchFile file = fileOf(ACTIVITY_ID);

    ASSERT_TRUE(bounded([&] { return bench.connection().ReadFile(file, nullptr); }));

    EXPECT_EQ(bytes(data), file.mData);
    // No timeout reaches the callback, so the 400 ms interval holds between answers rather than
    // over the whole read.
    EXPECT_EQ(0, bench.callback.count());
}

// --- The emulated watch

namespace
{
const std::wstring EMULATED_MUID = L"SYSTEST_1";

// An emulated watch in a temporary folder, made through the factory as the session manager
// makes it.
class EmulatedBench
{
public:
    // The folder always holds EMULATED_MUID's watch, so another muid or no folder leaves the
    // connection with no watch behind it; the "volumeStatus" text "1 2" shows up as volume
    // statuses 1 and 2.
    explicit EmulatedBench(const std::wstring& muid = EMULATED_MUID, bool withFolder = true)
    {
        mFolder.addWatch(QString::fromStdWString(EMULATED_MUID), 1100, QStringLiteral("1.2.3"), 0);
        mFolder.writeFile(QString::fromStdWString(EMULATED_MUID), QStringLiteral("volumeStatus"), "1 2");
        mFactory.setSystemTestDir(withFolder ? mFolder.path() : std::string());
        mConnection.reset(bounded([&] {
            return mFactory.create(DeviceDetails(muid, 0x1390, LARGE_PRODUCT), &mCallback);
        }));
    }

    ~EmulatedBench()
    {
        // Before the factory, whose thread runs the watchdog.
        bounded([this] {
            mConnection.reset();
            return true;
        });
    }

    IWatchConnection& connection() { return *mConnection; }
    bool hasFile(unsigned int id) const
    {
        return mFolder.hasFile(QString::fromStdWString(EMULATED_MUID),
                               QString::fromStdString(FitnessFileInfo::GetIdText(id)));
    }

    SleepRecorder sleeps;

private:
    EmulatedWatchFolder mFolder;
    WatchConnectionFactory mFactory;
    TimeoutRecorder mCallback;
    // Declared last, so it is also destroyed before the factory by member order.
    std::unique_ptr<IWatchConnection> mConnection;
};
}

TEST(WatchConnection, EmulatedWatchDescribesItself)
{
    EmulatedBench bench;
    ASSERT_TRUE(bench.connection().IsConnected());
    FitnessDeviceInfo info(EMULATED_MUID);

    ASSERT_TRUE(bounded([&] { return bench.connection().GetDeviceInfo(info); }));

    EXPECT_EQ("0x4c040000", info.getProductId());
    EXPECT_EQ("0x3", info.getHwRevision());
    EXPECT_EQ("1.2.3", info.getSwVersion());
    EXPECT_EQ(7u, info.getBLEVersion());
    EXPECT_EQ(1u, info.getIntVolStatus());
    EXPECT_EQ(2u, info.getExtVolStatus());
    EXPECT_FALSE(info.inRecoveryMode());
    // Nothing writes a preferences file into the folder, so the emulated watch is in first use.
    EXPECT_TRUE(info.isFirstUse());
}

TEST(WatchConnection, EmulatedWatchKeepsWhatIsWritten)
{
    EmulatedBench bench;
    const unsigned int id = 0x00910001;
    const std::string data = pattern(700, 'k');
    WatchFile written = fileOf(id, data);

    // A verified write, so the emulated watch also serves the read-back.
    ASSERT_TRUE(bounded([&] { return bench.connection().WriteFile(written, true, nullptr); }));

    std::vector<WatchFile> list;
    ASSERT_TRUE(bounded([&] { return bench.connection().ListFiles(list); }));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(id, list[0].mNumber);
    EXPECT_EQ(700u, list[0].mSize);

    WatchFile read = fileOf(id);
    ASSERT_TRUE(bounded([&] { return bench.connection().ReadFile(read, nullptr); }));
    EXPECT_EQ(bytes(data), read.mData);

    WatchFile deleted = fileOf(id);
    ASSERT_TRUE(bounded([&] { return bench.connection().DoDeleteFile(deleted); }));
    EXPECT_FALSE(bench.hasFile(id));
    // The list is refilled, not appended to: after the delete it comes back empty.
    ASSERT_TRUE(bounded([&] { return bench.connection().ListFiles(list); }));
    EXPECT_TRUE(list.empty());
}

TEST(WatchConnection, EmulatedGolfPayloadIsProcessed)
{
    EmulatedBench bench;
    const unsigned int id = FitnessFileInfo::GOLF_PAYLOAD_ID;
    WatchFile file = fileOf(id, pattern(300));
    ProgressRecorder progress;

    ASSERT_TRUE(bounded([&] { return bench.connection().WriteFile(file, false, &progress); }));

    // A single 5000 ms wait: the emulated watch finishes processing at the first poll.
    EXPECT_EQ(std::vector<int>({5000}), bench.sleeps.sleeps());
    // Processing consumes the payload.
    EXPECT_FALSE(bench.hasFile(id));
    // Done: the write's pass plus the processing's.
    ASSERT_FALSE(progress.mWrites.empty());
    EXPECT_EQ(300u, progress.mWrites.back().mTotal);
    // 300 bytes written plus 300 processed gives 600 against a total of 300.
    EXPECT_EQ(600u, progress.mWrites.back().mDone);
}

TEST(WatchConnection, EmulatedWatchNeedsAFolderAndAPlainName)
{
    const struct
    {
        const char* name;
        std::wstring muid;
        bool withFolder;
    } cases[] = {
        {"no folder", EMULATED_MUID, false},
        {"path in the name", L"SYSTEST/../x", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmulatedBench bench(c.muid, c.withFolder);

        // The factory still returns a connection object in both cases; it reports no connection,
        // with the same message as a real watch that fails to open.
        EXPECT_FALSE(bench.connection().IsConnected());
        EXPECT_EQ(L"Failed to create client connection", bench.connection().GetLastError(false).mMessage);
    }
}
