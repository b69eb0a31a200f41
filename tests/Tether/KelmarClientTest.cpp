/*
 * Checks KelmarClient, which talks to a watch through HID reports, against FakeHidWatch, a
 * scripted watch that records every report written and answers through per-opcode handlers. A
 * request is a report whose byte 3 is the opcode, byte 2 a sequence number and byte 1 two more
 * than the payload length, padded with zeros to the product's report size. The tests cover request
 * layout, matching answers to requests by number and checking their form, resends, notifications,
 * lost links and chunked file transfer. Each client call runs through bounded, so a stuck wait
 * fails instead of hanging.
 */
#include "support/FakeHidWatch.h"
#include "Tether/KelmarClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace
{
using Report = FakeHidWatch::Report;
using Answers = std::vector<Report>;

// Products 0x7474 and 0x7480 use 64-byte reports and 0x7475 to 0x7477 use 256-byte ones, as the
// size test lists.
const unsigned short SMALL_PRODUCT = 0x7474;
const unsigned short LARGE_PRODUCT = 0x7477;
// FILE_ID travels big-endian as 0x00 0x91 0x00 0x0a, right after the four header bytes.
const unsigned int FILE_ID = 0x0091000a;

// A scripted watch and a client on it; the client is destroyed first.
struct Bench
{
    // watch is declared before client, so the client is destroyed first and never outlives the
    // fake it talks to.
    explicit Bench(unsigned short productId = LARGE_PRODUCT) : client(&watch, productId) {}

    FakeHidWatch watch;
    KelmarClient client;
};

// Runs one client call on a thread of its own, so that a client stuck in a wait fails the test
// instead of hanging it.
int bounded(const std::function<int()>& call)
{
    // The promise is shared with the thread, so a detached thread that is still running after the
    // wait still has somewhere to put its value.
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> done = result->get_future();
    std::thread([result, call] { result->set_value(call()); }).detach();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the client call is still waiting after 10 s";
        // Flushed by hand, because _Exit runs no cleanup and the failure message would otherwise
        // be lost.
        std::fflush(stdout);
        // The stuck call still uses this test's objects: nothing can be torn down safely.
        std::_Exit(1);
    }
    return done.get();
}

// A report as the client must write it: these leading bytes, then zeros.
Report expectedReport(const std::vector<unsigned char>& leading, std::size_t size)
{
    // For example, leading bytes {9, 2, 0, 15} with size 64 give those four bytes followed by 60
    // zeros.
    Report report(leading);
    report.resize(size, 0);
    return report;
}

std::vector<int> opcodesOf(const std::vector<Report>& reports)
{
    std::vector<int> opcodes;
    for (const Report& report : reports)
        opcodes.push_back(report.at(3));
    return opcodes;
}

FakeHidWatch::Handler answerWith(const std::map<std::size_t, std::uint32_t>& words)
{
    // Offsets count from the end of the four-byte header: {{16, 1}} puts 1 in the word at payload
    // offset 16, which is report byte 20.
    return [words](const Report& written) { return Answers{FakeHidWatch::answerTo(written, words)}; };
}

std::string pattern(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('A' + i % 26);
    return text;
}
}

// On the small product each request fills 64 bytes. The open carries sequence 0 and opcode 6, the
// close sequence 1 and opcode 12, both with length 6 for the four-byte id.
TEST(KelmarClient, WritesWholeReportsNumberedFromZero)
{
    Bench bench(SMALL_PRODUCT);
    bench.watch.addFile(FILE_ID, "data");

    ASSERT_EQ(1, bounded([&] { return bench.client.FileOpenForRead(FILE_ID); }));
    ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));

    const std::vector<Report> written = bench.watch.written();
    ASSERT_EQ(2u, written.size());
    EXPECT_EQ(expectedReport({0x09, 0x06, 0x00, 0x06, 0x00, 0x91, 0x00, 0x0a}, 64), written[0]);
    EXPECT_EQ(expectedReport({0x09, 0x06, 0x01, 0x0c, 0x00, 0x91, 0x00, 0x0a}, 64), written[1]);
}

// Chunk sizes are the report size less a fixed overhead: 64 gives 50 for reads and 54 for writes,
// 256 gives 242 and 246. FileClose is sent only to see how large a written report is.
TEST(KelmarClient, ReportAndChunkSizesFollowTheProductId)
{
    const struct
    {
        unsigned short productId;
        std::size_t reportSize;
        int readChunk;
        int writeChunk;
    } cases[] = {
        {0x7474, 64, 50, 54},
        {0x7475, 256, 242, 246},
        {0x7476, 256, 242, 246},
        {0x7477, 256, 242, 246},
        {0x7480, 64, 50, 54},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "product 0x" << c.productId);
        Bench bench(c.productId);
        EXPECT_EQ(c.readChunk, bench.client.GetMaxReadLength());
        EXPECT_EQ(c.writeChunk, bench.client.GetMaxWriteLength());
        EXPECT_EQ(&bench.watch, bench.client.GetHidDevice());
        ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));
        EXPECT_EQ(c.reportSize, bench.watch.written().at(0).size());
    }
}

TEST(KelmarClient, RequestsCarryTheirOpcodeLengthAndPayload)
{
    // Static so that the lambdas, which capture nothing, can reach them.
    static char readBuffer[512];
    static char text[64];
    static unsigned int words[5];
    static unsigned int value;
    static const unsigned int timeWords[5] = {1, 2, 3, 4, 0x7FFFFFFF};
    static const unsigned char prod[19] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x89, 0x00};
    static unsigned int unused;
    static DirEntry stat;
    static CrcReply crc;

    // Byte 1 is the payload length plus two: 2 for none, 6 for a file id, 9 for an id and three
    // bytes, 22 for five words. RunTest keeps 2 with its text after the header. FileRead sends
    // only the low byte of its length, 0xF2 of 0x1F2, and SetTime writes 0x7FFFFFFF as 7f ff ff
    // ff.
    const struct
    {
        const char* name;
        std::function<int(KelmarClient&)> call;
        std::vector<unsigned char> leading; // the sequence byte is left 0
    } cases[] = {
        {"Command15", [](KelmarClient& c) { return c.Command15(); }, {9, 2, 0, 15}},
        {"FileCreate leaves out the size", [](KelmarClient& c) { return c.FileCreate(FILE_ID, 5000); },
         {9, 6, 0, 2, 0x00, 0x91, 0x00, 0x0a}},
        {"FileAppend", [](KelmarClient& c) { return c.FileAppend(FILE_ID, "abc", 3); },
         {9, 9, 0, 4, 0x00, 0x91, 0x00, 0x0a, 'a', 'b', 'c'}},
        {"FileClose", [](KelmarClient& c) { return c.FileClose(FILE_ID); }, {9, 6, 0, 12, 0x00, 0x91, 0x00, 0x0a}},
        {"FileStat", [](KelmarClient& c) { return c.FileStat(FILE_ID, stat); }, {9, 6, 0, 5, 0x00, 0x91, 0x00, 0x0a}},
        {"FileCrc", [](KelmarClient& c) { return c.FileCrc(FILE_ID, crc); }, {9, 6, 0, 52, 0x00, 0x91, 0x00, 0x0a}},
        {"FileOpenForRead", [](KelmarClient& c) { return c.FileOpenForRead(FILE_ID); },
         {9, 6, 0, 6, 0x00, 0x91, 0x00, 0x0a}},
        {"FileRead sends the length's low byte",
         [](KelmarClient& c) { return c.FileRead(FILE_ID, readBuffer, 0x1F2, &unused); },
         {9, 7, 0, 7, 0x00, 0x91, 0x00, 0x0a, 0xF2}},
        {"FileDelete", [](KelmarClient& c) { return c.FileDelete(FILE_ID); }, {9, 6, 0, 3, 0x00, 0x91, 0x00, 0x0a}},
        {"FormatFilesystem", [](KelmarClient& c) { return c.FormatFilesystem(); }, {9, 2, 0, 14}},
        {"Reboot", [](KelmarClient& c) { return c.Reboot(); }, {9, 6, 0, 16, 0, 0, 0, 0}},
        {"GetTime sends 20 zero bytes", [](KelmarClient& c) { return c.GetTime(words); }, {9, 22, 0, 20}},
        {"SetTime", [](KelmarClient& c) { return c.SetTime(timeWords); },
         {9, 22, 0, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0x7f, 0xff, 0xff, 0xff}},
        {"FileMount", [](KelmarClient& c) { return c.FileMount(); }, {9, 2, 0, 13}},
        {"UpdateEphemeris", [](KelmarClient& c) { return c.UpdateEphemeris(text); }, {9, 2, 0, 29}},
        {"GetPayloadStatus", [](KelmarClient& c) { return c.GetPayloadStatus(words); }, {9, 2, 0, 51}},
        {"GetHwRevision", [](KelmarClient& c) { return c.GetHwRevision(value); }, {9, 2, 0, 31}},
        {"GetProductId", [](KelmarClient& c) { return c.GetProductId(value); }, {9, 2, 0, 32}},
        {"GetSwVersion", [](KelmarClient& c) { return c.GetSwVersion(text); }, {9, 2, 0, 33}},
        {"GetFileVolumeStatus", [](KelmarClient& c) { return c.GetFileVolumeStatus(value, unused); }, {9, 2, 0, 54}},
        {"GetRecoverMode", [](KelmarClient& c) { return c.GetRecoverMode(value); }, {9, 2, 0, 34}},
        {"ShowBluetoothVersion", [](KelmarClient& c) { return c.ShowBluetoothVersion(value); }, {9, 2, 0, 40}},
        {"RunTest keeps the length of an empty payload", [](KelmarClient& c) { return c.RunTest("ProcPld"); },
         {9, 2, 0, 45, 'P', 'r', 'o', 'c', 'P', 'l', 'd'}},
        {"SendUiProd", [](KelmarClient& c) { return c.SendUiProd(prod); },
         {9, 21, 0, 61, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x89, 0x00}},
    };

    Bench bench;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = bench.watch.writeCount();
        // The result is ignored here; what counts is that each call writes exactly one report.
        bounded([&] { return c.call(bench.client); });
        const std::vector<Report> written = bench.watch.written();
        ASSERT_EQ(before + 1, written.size());
        Report report = written.back();
        // The sequence byte is zeroed before comparing, because it grows with each exchange across
        // the cases.
        report.at(2) = 0;
        EXPECT_EQ(expectedReport(c.leading, 256), report);
    }
}

// 257 exchanges carry the numbers 0 to 255 and then 0 again, so the counter is a single byte that
// wraps.
TEST(KelmarClient, SequenceAdvancesWithEachExchangeAndWraps)
{
    Bench bench;
    for (int i = 0; i <= 256; ++i)
        ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); })) << "exchange " << i;

    const std::vector<Report> written = bench.watch.written();
    ASSERT_EQ(257u, written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(i % 256, written[i][2]) << "exchange " << i;
}

// Reboot waits for no answer yet succeeds. It goes out with the next number, 1, without using it
// up, so the following close carries 1 as well.
TEST(KelmarClient, RebootAwaitsNoAnswerAndLeavesTheSequence)
{
    Bench bench;
    ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));
    ASSERT_EQ(1, bounded([&] { return bench.client.Reboot(); }));
    ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));

    const std::vector<Report> written = bench.watch.written();
    ASSERT_EQ(3u, written.size());
    EXPECT_EQ(16, written[1][3]);
    EXPECT_EQ(1, written[1][2]);
    EXPECT_EQ(1, written[2][2]);
}

// Each stale answer makes the client write the identical report again, up to six writes in all.
// Five stale answers still end in success on the sixth write, and six end in failure with no
// seventh write.
TEST(KelmarClient, StaleAnswersAreAnsweredByResendingTheSameReport)
{
    const struct
    {
        int staleAnswers;
        int result;
        std::size_t writes;
    } cases[] = {
        {1, 1, 2},
        {5, 1, 6},
        {6, 0, 6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.staleAnswers << " stale answers");
        Bench bench;
        bench.watch.sendStaleAnswers(c.staleAnswers);

        EXPECT_EQ(c.result, bounded([&] { return bench.client.FileClose(FILE_ID); }));
        std::vector<Report> written = bench.watch.written();
        ASSERT_EQ(c.writes, written.size());
        for (const Report& report : written)
            EXPECT_EQ(written[0], report);

        // Only a completed exchange uses up its number.
        ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));
        written = bench.watch.written();
        // A failed exchange leaves its number unused, so the next close goes out as 0; after a
        // success it goes out as 1.
        EXPECT_EQ(c.result == 1 ? 1 : 0, written.back()[2]);
    }
}

// Support is probed by sending opcode 10 and then the opcode itself. A refused opcode is written
// six times, the same limit the stale-answer test shows, before the probe returns 0.
TEST(KelmarClient, TryCmdSupportedProbesWithTenThenTheOpcode)
{
    Bench bench;
    bench.watch.refuse(35);

    EXPECT_EQ(1, bounded([&] { return bench.client.TryCmdSupported(40); }));
    EXPECT_EQ((std::vector<int>{10, 40}), opcodesOf(bench.watch.written()));

    EXPECT_EQ(0, bounded([&] { return bench.client.TryCmdSupported(35); }));
    EXPECT_EQ((std::vector<int>{10, 40, 10, 35, 35, 35, 35, 35, 35}), opcodesOf(bench.watch.written()));
}

// The voltage 3912 comes from word 0 of the opcode 26 answer in both cases. The battery fields
// come from opcode 35 only after TryCmdSupported(35) succeeds, which is why 35 follows 10 and then
// comes again.
TEST(KelmarClient, ShowVoltageVbatReportsTheBatteryOnlyWhereTheWatchHasIt)
{
    const struct
    {
        bool batteryCommand;
        std::vector<int> opcodes;
        unsigned char percent;
        unsigned char charging;
        unsigned char error;
    } cases[] = {
        {true, {26, 10, 35, 35}, 87, 1, 0},
        {false, {26, 10, 35, 35, 35, 35, 35, 35}, 0, 0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.batteryCommand ? "with the battery command" : "without the battery command");
        Bench bench;
        bench.watch.onCommand(26, answerWith({{0, 3912}, {4, 0xFFFFFFFF}}));
        if (c.batteryCommand)
            bench.watch.onCommand(35, answerWith({{0, 0x57010000}}));
        else
            bench.watch.refuse(35);

        BatteryReport report;
        // The 0xEE marks show which fields the call wrote: without the battery command it still
        // sets them to 0 and the error to 2.
        report.mPercent = report.mCharging = report.mError = 0xEE;
        ASSERT_EQ(1, bounded([&] { return bench.client.ShowVoltageVbat(report); }));
        EXPECT_EQ(c.opcodes, opcodesOf(bench.watch.written()));
        EXPECT_EQ(3912u, report.mVoltage);
        EXPECT_EQ(c.percent, report.mPercent);
        EXPECT_EQ(c.charging, report.mCharging);
        EXPECT_EQ(c.error, report.mError);
    }
}

TEST(KelmarClient, NotificationDuringACommandIsKeptForTheNotificationWait)
{
    Bench bench;
    const std::vector<unsigned char> payload = {0x0B, 0xAD, 0x0B, 0xAD, 5, 6, 4, 8, 9, 10,
                                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // The notification carries the command's number: only its mark tells it from the answer,
    // which comes later.
    bench.watch.setAnswerDelay(50);
    // The handler returns the notification first and the answer second, both under the command's
    // number. The client must keep the notification aside while it waits, and still give
    // GetProductId 0x7477.
    bench.watch.onCommand(32, [&payload](const Report& written) {
        Report early = FakeHidWatch::notification(payload);
        early[2] = written[2];
        return Answers{early, FakeHidWatch::answerTo(written, {{0, 0x7477}})};
    });

    unsigned int productId = 0;
    ASSERT_EQ(1, bounded([&] { return bench.client.GetProductId(productId); }));
    EXPECT_EQ(0x7477u, productId);

    Notification notification;
    ASSERT_EQ(IKelmarClient::WAIT_NOTIFICATION,
              bounded([&] { return bench.client.WaitForNotification(notification, 2000); }));
    // The payloads are 20 bytes and are compared over Notification::SIZE.
    EXPECT_EQ(payload, std::vector<unsigned char>(notification.mPayload, notification.mPayload + Notification::SIZE));
    // Taken once: the next wait has nothing.
    EXPECT_EQ(IKelmarClient::WAIT_TIMEOUT, bounded([&] { return bench.client.WaitForNotification(notification, 50); }));

    // A notification between commands.
    const std::vector<unsigned char> later = {1, 2, 3, 4, 5, 6, 4, 'R', 'E', 'S', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bench.watch.queueNotification(later);
    // The untimed wait returns 1 when a notification arrives, not WAIT_NOTIFICATION, and 0 after a
    // read error, as the next test shows.
    ASSERT_EQ(1, bounded([&] { return bench.client.WaitForNotificationNoTimeout(notification); }));
    EXPECT_EQ(later, std::vector<unsigned char>(notification.mPayload, notification.mPayload + Notification::SIZE));
}

TEST(KelmarClient, ReadErrorFailsTheWaitingCommandAndEveryLaterOne)
{
    Bench bench;
    // Writes still pass: only the reader's kept error can end the later waits.
    bench.watch.onCommand(12, [&bench](const Report&) {
        // unplug(false) fails the reader during the close. Both the close and the following mount
        // then fail even though both reports were written.
        bench.watch.unplug(false);
        return Answers{};
    });

    EXPECT_EQ(0, bounded([&] { return bench.client.FileClose(FILE_ID); }));
    EXPECT_EQ(0, bounded([&] { return bench.client.FileMount(); }));
    EXPECT_EQ(2u, bench.watch.writeCount());

    Notification notification;
    // The read error is kept, so the timed wait reports WAIT_HID_ERROR and the untimed wait
    // returns 0.
    EXPECT_EQ(IKelmarClient::WAIT_HID_ERROR,
              bounded([&] { return bench.client.WaitForNotification(notification, 5000); }));
    EXPECT_EQ(0, bounded([&] { return bench.client.WaitForNotificationNoTimeout(notification); }));
}

// Unplugged before any command, both calls fail without writing anything, Reboot included even
// though it waits for no answer.
TEST(KelmarClient, UnpluggedWatchFailsTheNextCommandAtOnce)
{
    Bench bench;
    bench.watch.unplug();

    unsigned int productId = 0;
    EXPECT_EQ(0, bounded([&] { return bench.client.GetProductId(productId); }));
    EXPECT_EQ(0, bounded([&] { return bench.client.Reboot(); }));
    EXPECT_EQ(0u, bench.watch.writeCount());
}

// The first row answers opcode 17 and each further row a follow-up opcode 18. The fourth row's
// nonzero status ends the list without being added, so four answers give three entries, taken from
// words 0, 4 and 12.
TEST(KelmarClient, DirListCollectsEntriesUntilAStatusIsNotZero)
{
    struct Row
    {
        unsigned int firstWord;
        unsigned int id;
        unsigned int size;
        unsigned int status;
    };
    const std::vector<Row> rows = {
        {7, 0x00910001, 100, 0},
        {8, 0x00910002, 70000, 0},
        {9, 0x00F20000, 30, 0},
        {0, 0x00910003, 44, 1},
    };
    std::size_t next = 0;
    const auto answerRow = [&rows, &next](const Report& written) {
        const Row& row = rows.at(next++);
        return Answers{FakeHidWatch::answerTo(written, {{0, row.firstWord}, {4, row.id}, {12, row.size}, {16, row.status}})};
    };
    Bench bench;
    bench.watch.onCommand(17, answerRow);
    bench.watch.onCommand(18, answerRow);

    std::vector<DirEntry> entries;
    ASSERT_EQ(1, bounded([&] { return bench.client.DirList(0x11, 0x22, entries); }));
    ASSERT_EQ(3u, entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].firstWord, entries[i].mFirstWord);
        EXPECT_EQ(rows[i].id, entries[i].mFileId);
        EXPECT_EQ(rows[i].size, entries[i].mSize);
    }

    const std::vector<Report> written = bench.watch.written();
    ASSERT_EQ(4u, written.size());
    // Opcode 17 sends both arguments as big-endian words, 0x11 and 0x22. Each follow-up is a bare
    // opcode 18 numbered 1, 2 and 3.
    EXPECT_EQ(Report({9, 10, 0, 17, 0, 0, 0, 0x11, 0, 0, 0, 0x22}), Report(written[0].begin(), written[0].begin() + 12));
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_EQ(Report({9, 2, static_cast<unsigned char>(i), 18}), Report(written[i].begin(), written[i].begin() + 4));
}

// A refused follow-up fails the whole listing, even though the first entry was answered.
TEST(KelmarClient, DirListFailsWhenAFurtherEntryIsNotAnswered)
{
    Bench bench;
    bench.watch.onCommand(17, answerWith({{4, 0x00910001}}));
    bench.watch.refuse(18);

    std::vector<DirEntry> entries;
    EXPECT_EQ(0, bounded([&] { return bench.client.DirList(0, 0, entries); }));
}

// received is the count the watch announces, even above the length asked for. The bytes copied are
// the smaller of count and length, never above the 244 a 256-byte report holds after header and
// two words (256 - 4 - 8). Another file's answer fails and sets received to 0.
TEST(KelmarClient, FileReadCopiesAtMostTheLengthAndReportsTheCount)
{
    const struct
    {
        const char* name;
        unsigned int answeredId;
        unsigned int count;
        unsigned int length;
        int result;
        unsigned int received;
        std::size_t copied;
    } cases[] = {
        {"fewer than asked", FILE_ID, 10, 20, 1, 10, 10},
        {"more than asked", FILE_ID, 30, 20, 1, 30, 20},
        {"more than a report holds", FILE_ID, 1000, 1000, 1, 1000, 244},
        {"another file's data", FILE_ID + 1, 10, 20, 0, 0, 0},
    };
    const std::string data = pattern(244);
    Bench bench;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bench.watch.onCommand(7, [&c, &data](const Report& written) {
            Report answer = FakeHidWatch::answerTo(written, {{0, c.answeredId}, {4, c.count}});
            FakeHidWatch::putBytes(answer, 8, data);
            return Answers{answer};
        });
        // The '#' fill shows exactly how many bytes the call wrote.
        std::string buffer(1100, '#');
        unsigned int received = 12345;

        EXPECT_EQ(c.result, bounded([&] { return bench.client.FileRead(FILE_ID, &buffer[0], c.length, &received); }));
        EXPECT_EQ(c.received, received);
        EXPECT_EQ(data.substr(0, c.copied), buffer.substr(0, c.copied));
        EXPECT_EQ(std::string(buffer.size() - c.copied, '#'), buffer.substr(c.copied));
    }
}

// The answer either fills the whole 252-byte payload (256 less the header) or holds a short text.
// Either way the buffer gets at most its size less one in characters, plus an end, and the byte
// after it is left alone.
TEST(KelmarClient, TextAnswersFillTheirBufferAndEndIt)
{
    const struct
    {
        const char* name;
        unsigned char opcode;
        std::function<int(KelmarClient&, char*)> call;
        std::size_t longest;
    } cases[] = {
        {"GetSwVersion", 33, [](KelmarClient& c, char* text) { return c.GetSwVersion(text); },
         IKelmarClient::SW_VERSION_TEXT_SIZE - 1},
        {"UpdateEphemeris", 29, [](KelmarClient& c, char* text) { return c.UpdateEphemeris(text); },
         IKelmarClient::EPHEMERIS_TEXT_SIZE - 1},
    };
    const std::string fullPayload = pattern(252);
    Bench bench;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& answered : {fullPayload, std::string("1.2.345")})
        {
            bench.watch.onCommand(c.opcode, [&answered](const Report& written) {
                Report answer = FakeHidWatch::answerTo(written);
                FakeHidWatch::putBytes(answer, 0, answered);
                return Answers{answer};
            });
            // The buffer is as large as promised, plus a guard byte that must stay.
            std::string buffer(c.longest + 2, '#');

            ASSERT_EQ(1, bounded([&] { return c.call(bench.client, &buffer[0]); }));
            const std::string expected = answered.substr(0, c.longest);
            EXPECT_EQ(expected, std::string(buffer.c_str()));
            EXPECT_EQ('#', buffer.back());
        }
    }
}

// Every answer here carries 1 at offset 16. Commands whose result is that status word fail on it;
// FileCrc reads its status at offset 4 instead, and the rest ignore offset 16, so they succeed.
TEST(KelmarClient, StatusWordDecidesOnlyWhereItIsTheResult)
{
    static char data[] = "abc";
    static unsigned int words[5];
    static unsigned int value;
    static DirEntry stat;
    static CrcReply crc;
    const struct
    {
        const char* name;
        std::function<int(KelmarClient&)> call;
        int result;
    } cases[] = {
        {"Command15", [](KelmarClient& c) { return c.Command15(); }, 0},
        {"FileCreate", [](KelmarClient& c) { return c.FileCreate(FILE_ID, 3); }, 0},
        {"FileAppend", [](KelmarClient& c) { return c.FileAppend(FILE_ID, data, 3); }, 0},
        {"FileClose", [](KelmarClient& c) { return c.FileClose(FILE_ID); }, 0},
        {"FileStat", [](KelmarClient& c) { return c.FileStat(FILE_ID, stat); }, 0},
        {"FileOpenForRead", [](KelmarClient& c) { return c.FileOpenForRead(FILE_ID); }, 0},
        {"FileDelete", [](KelmarClient& c) { return c.FileDelete(FILE_ID); }, 0},
        {"FileMount", [](KelmarClient& c) { return c.FileMount(); }, 0},
        {"FileCrc has its status elsewhere", [](KelmarClient& c) { return c.FileCrc(FILE_ID, crc); }, 1},
        {"FormatFilesystem", [](KelmarClient& c) { return c.FormatFilesystem(); }, 1},
        {"GetTime", [](KelmarClient& c) { return c.GetTime(words); }, 1},
        {"SetTime", [](KelmarClient& c) { return c.SetTime(words); }, 1},
        {"GetProductId", [](KelmarClient& c) { return c.GetProductId(value); }, 1},
    };
    Bench bench;
    bench.watch.setHandler(answerWith({{16, 1}}));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, bounded([&] { return c.call(bench.client); }));
    }
}

// FileStat takes the first word from offset 0 and the size from 12, but keeps the requested id
// over the 0x999 answered. GetHwRevision and GetRecoverMode take the top byte of word 0 (0x42 and
// 0x01), and ShowBluetoothVersion takes the whole word.
TEST(KelmarClient, AnswersAreReadAtTheirOffsets)
{
    Bench bench;
    bench.watch.onCommand(5, answerWith({{0, 0xA1}, {4, 0x999}, {12, 4321}}));
    bench.watch.onCommand(20, answerWith({{0, 11}, {4, 22}, {8, 33}, {12, 44}, {16, 55}}));
    bench.watch.onCommand(51, answerWith({{0, 6}, {4, 100}, {8, 250}}));
    bench.watch.onCommand(31, answerWith({{0, 0x42A5A5A5}}));
    bench.watch.onCommand(34, answerWith({{0, 0x01A5A5A5}}));
    bench.watch.onCommand(40, answerWith({{0, 0x00030104}}));

    DirEntry stat;
    ASSERT_EQ(1, bounded([&] { return bench.client.FileStat(FILE_ID, stat); }));
    EXPECT_EQ(0xA1u, stat.mFirstWord);
    EXPECT_EQ(FILE_ID, stat.mFileId) << "the id asked for, not the answered word";
    EXPECT_EQ(4321u, stat.mSize);

    unsigned int time[5] = {};
    ASSERT_EQ(1, bounded([&] { return bench.client.GetTime(time); }));
    EXPECT_EQ((std::vector<unsigned int>{11, 22, 33, 44, 55}), std::vector<unsigned int>(time, time + 5));

    unsigned int payload[3] = {};
    ASSERT_EQ(1, bounded([&] { return bench.client.GetPayloadStatus(payload); }));
    EXPECT_EQ((std::vector<unsigned int>{6, 100, 250}), std::vector<unsigned int>(payload, payload + 3));

    unsigned int revision = 0;
    unsigned int mode = 0;
    unsigned int bluetooth = 0;
    ASSERT_EQ(1, bounded([&] { return bench.client.GetHwRevision(revision); }));
    ASSERT_EQ(1, bounded([&] { return bench.client.GetRecoverMode(mode); }));
    ASSERT_EQ(1, bounded([&] { return bench.client.ShowBluetoothVersion(bluetooth); }));
    EXPECT_EQ(0x42u, revision);
    EXPECT_EQ(1u, mode);
    EXPECT_EQ(0x00030104u, bluetooth);

    const struct
    {
        unsigned int status;
        int result;
    } crcCases[] = {{0, 1}, {3, 0}};
    // FileCrc succeeds only on status 0, but fills all three fields either way.
    for (const auto& c : crcCases)
    {
        SCOPED_TRACE(testing::Message() << "CRC status " << c.status);
        bench.watch.onCommand(52, answerWith({{0, 7}, {4, c.status}, {8, 0xCBF43926}, {16, 1}}));
        CrcReply crc;
        EXPECT_EQ(c.result, bounded([&] { return bench.client.FileCrc(FILE_ID, crc); }));
        EXPECT_EQ(7u, crc.mFirstWord);
        EXPECT_EQ(c.status, crc.mStatus);
        EXPECT_EQ(0xCBF43926u, crc.mCrc);
    }
}

// Product 0x7476 asks with opcode 232 and the others with 54. Word 0 of the answer lands in the
// external count and word 4 in the internal one.
TEST(KelmarClient, GetFileVolumeStatusUsesTheProductsOpcode)
{
    const struct
    {
        unsigned short productId;
        int opcode;
    } cases[] = {{0x7476, 232}, {0x7477, 54}, {0x7474, 54}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "product 0x" << c.productId);
        Bench bench(c.productId);
        const auto volumes = answerWith({{0, 0x0E0E}, {4, 0x111A}});
        bench.watch.onCommand(54, volumes);
        bench.watch.onCommand(232, volumes);

        unsigned int internal = 0;
        unsigned int external = 0;
        ASSERT_EQ(1, bounded([&] { return bench.client.GetFileVolumeStatus(internal, external); }));
        EXPECT_EQ(std::vector<int>{c.opcode}, opcodesOf(bench.watch.written()));
        EXPECT_EQ(0x111Au, internal);
        EXPECT_EQ(0x0E0Eu, external);
    }
}

// FileAppend carries up to 246 bytes from offset 8, and RunTest up to 250 characters from offset
// 4. One more fails without writing anything, and every byte after a sent payload must be zero.
TEST(KelmarClient, OversizedPayloadsAreNotSent)
{
    const std::string longest = pattern(250);
    const struct
    {
        const char* name;
        std::function<int(KelmarClient&)> call;
        int result;
        std::string sent; // empty: nothing may be written
        std::size_t sentAt;
    } cases[] = {
        {"FileAppend of 246 bytes", [&](KelmarClient& c) { return c.FileAppend(FILE_ID, longest.data(), 246); }, 1,
         longest.substr(0, 246), 8},
        {"FileAppend of 247 bytes", [&](KelmarClient& c) { return c.FileAppend(FILE_ID, longest.data(), 247); }, 0,
         "", 0},
        {"RunTest of 250 characters", [&](KelmarClient& c) { return c.RunTest(longest.c_str()); }, 1, longest, 4},
        {"RunTest of 251 characters", [&](KelmarClient& c) { return c.RunTest((longest + "x").c_str()); }, 0, "", 0},
    };
    Bench bench;
    bench.watch.addFile(FILE_ID, "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = bench.watch.writeCount();
        EXPECT_EQ(c.result, bounded([&] { return c.call(bench.client); }));
        const std::vector<Report> written = bench.watch.written();
        if (c.sent.empty())
        {
            EXPECT_EQ(before, written.size());
            continue;
        }
        ASSERT_EQ(before + 1, written.size());
        const Report& report = written.back();
        EXPECT_EQ(c.sent, std::string(report.begin() + c.sentAt, report.begin() + c.sentAt + c.sent.size()));
        EXPECT_TRUE(std::all_of(report.begin() + c.sentAt + c.sent.size(), report.end(), [](unsigned char b) { return b == 0; }));
    }
}

// 300 bytes take six 50-byte reads and six appends (five of 54, then 30) on the small product. On
// the large one they take reads of 242 and 58 and appends of 246 and 54, and the read loop stops
// at the size FileStat gives.
TEST(KelmarClient, FilesTravelInChunksOfTheLargestSize)
{
    const unsigned int copyId = FILE_ID + 1;
    const std::string data = pattern(300);
    for (unsigned short productId : {SMALL_PRODUCT, LARGE_PRODUCT})
    {
        SCOPED_TRACE(testing::Message() << std::hex << "product 0x" << productId);
        Bench bench(productId);
        bench.watch.addFile(FILE_ID, data, 0x5);
        KelmarClient& client = bench.client;

        CrcReply crc;
        ASSERT_EQ(1, bounded([&] { return client.FileCrc(FILE_ID, crc); }));
        EXPECT_EQ(FakeHidWatch::crc32(data), crc.mCrc);
        ASSERT_EQ(1, bounded([&] { return client.FileOpenForRead(FILE_ID); }));
        DirEntry stat;
        ASSERT_EQ(1, bounded([&] { return client.FileStat(FILE_ID, stat); }));
        ASSERT_EQ(data.size(), stat.mSize);
        std::string read;
        while (read.size() < stat.mSize)
        {
            const unsigned int length = std::min<unsigned int>(client.GetMaxReadLength(), stat.mSize - read.size());
            char chunk[256];
            unsigned int received = 0;
            ASSERT_EQ(1, bounded([&] { return client.FileRead(FILE_ID, chunk, length, &received); }));
            ASSERT_EQ(length, received);
            read.append(chunk, received);
        }
        EXPECT_EQ(data, read);
        ASSERT_EQ(1, bounded([&] { return client.FileClose(FILE_ID); }));

        ASSERT_EQ(1, bounded([&] { return client.FileCreate(copyId, static_cast<unsigned int>(data.size())); }));
        for (std::size_t at = 0; at < data.size(); at += client.GetMaxWriteLength())
        {
            const unsigned int length = std::min<unsigned int>(client.GetMaxWriteLength(), data.size() - at);
            ASSERT_EQ(1, bounded([&] { return client.FileAppend(copyId, data.data() + at, length); }));
        }
        ASSERT_EQ(1, bounded([&] { return client.FileClose(copyId); }));
        EXPECT_EQ(data, bench.watch.file(copyId));

        // The listing shows the original, with the first word 0x5 given to addFile, then the copy,
        // in that order.
        std::vector<DirEntry> entries;
        ASSERT_EQ(1, bounded([&] { return client.DirList(0, 0, entries); }));
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ(FILE_ID, entries[0].mFileId);
        EXPECT_EQ(0x5u, entries[0].mFirstWord);
        EXPECT_EQ(copyId, entries[1].mFileId);

        // After corruptCrc the check still succeeds, but its value no longer equals the data's
        // CRC-32.
        bench.watch.corruptCrc(copyId);
        ASSERT_EQ(1, bounded([&] { return client.FileCrc(copyId, crc); }));
        EXPECT_NE(FakeHidWatch::crc32(data), crc.mCrc);
    }
}

// A FileStat answer needs 24 bytes: the 4-byte header and 20 bytes of words. An answer that is
// shorter, names another opcode or carries another report id fails the call, leaves stat untouched
// and stores the reason for GetAnswerFault.
TEST(KelmarClient, AnAnswerOfTheWrongFormFailsItsCommandWithTheReason)
{
    const struct
    {
        const char* name;
        std::function<void(Report&)> spoil;
        std::wstring fault;
    } cases[] = {
        {"short report", [](Report& answer) { answer.resize(20); }, L"short answer to opcode 5: 20 of 24 bytes"},
        {"header only", [](Report& answer) { answer.resize(4); }, L"short answer to opcode 5: 4 of 24 bytes"},
        {"wrong opcode", [](Report& answer) { answer[3] = 6; }, L"answer with opcode 6 to opcode 5"},
        {"wrong report id", [](Report& answer) { answer[0] = 0x01; }, L"answer with report id 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.watch.addFile(FILE_ID, pattern(100));
        bench.watch.onCommand(5, [&c](const Report& written) {
            Report answer = FakeHidWatch::answerTo(written, {{12, 100}});
            c.spoil(answer);
            return Answers{answer};
        });

        DirEntry stat;
        EXPECT_EQ(0, bounded([&] { return bench.client.FileStat(FILE_ID, stat); }));
        EXPECT_EQ(c.fault, bench.client.GetAnswerFault());
        EXPECT_EQ(0u, stat.mSize) << "nothing is taken from a refused answer";

        // The watch used the number: the next command takes the next one, and clears the fault.
        ASSERT_EQ(1, bounded([&] { return bench.client.FileClose(FILE_ID); }));
        EXPECT_EQ(1, bench.watch.written().back()[2]);
        EXPECT_EQ(L"", bench.client.GetAnswerFault());
    }
}

// The read answer announces 50 bytes, so it must be 4 + 8 + 50 = 62 bytes long, yet brings only
// 42. The version text is cut after 3 characters with no end, so its 4 + 3 = 7 bytes fail as well.
TEST(KelmarClient, FileReadAndTextsMustArriveWhole)
{
    Bench bench(SMALL_PRODUCT);
    bench.watch.onCommand(7, [](const Report& written) {
        Report answer = FakeHidWatch::answerTo(written, {{0, FILE_ID}, {4, 50}});
        answer.resize(4 + 8 + 30);  // announces 50 bytes, brings 30
        return Answers{answer};
    });
    char buffer[64] = {};
    unsigned int received = 0;
    EXPECT_EQ(0, bounded([&] { return bench.client.FileRead(FILE_ID, buffer, 50, &received); }));
    EXPECT_EQ(L"short answer to opcode 7: 42 of 62 bytes", bench.client.GetAnswerFault());

    bench.watch.onCommand(33, [](const Report& written) {
        Report answer = FakeHidWatch::answerTo(written);
        FakeHidWatch::putBytes(answer, 0, "1.2.3");
        answer.resize(4 + 3);  // "1.2" and no end
        return Answers{answer};
    });
    char version[IKelmarClient::SW_VERSION_TEXT_SIZE] = {};
    EXPECT_EQ(0, bounded([&] { return bench.client.GetSwVersion(version); }));
    EXPECT_EQ(L"short answer to opcode 33: text cut at 7 bytes", bench.client.GetAnswerFault());
}

TEST(KelmarClient, ALostAnswerFailsItsCommandAndTwoInARowEndTheLink)
{
    Bench bench;
    // The bound is in milliseconds, and the fault text names it.
    bench.client.SetAnswerTimeout(100);
    bench.watch.onCommand(12, [](const Report&) { return Answers{}; });

    EXPECT_EQ(0, bounded([&] { return bench.client.FileClose(FILE_ID); }));
    EXPECT_EQ(L"no answer to opcode 12 within 100 ms", bench.client.GetAnswerFault());
    // The lost one's answer comes late: its number is an earlier one's now, so the next command
    // does not take it for its own.
    Report late = FakeHidWatch::answerTo(bench.watch.written().back());
    FakeHidWatch::putWord(late, 16, 1);
    bench.watch.queue(late);
    // The late answer carries status 1, which fails FileMount as the status test shows, so the
    // mount's success proves it waited for an answer under its own number.
    EXPECT_EQ(1, bounded([&] { return bench.client.FileMount(); }));
    EXPECT_EQ(1, bench.watch.written().back()[2]);

    // One lost answer after an answered one does not end the link; two in a row do.
    EXPECT_EQ(0, bounded([&] { return bench.client.FileClose(FILE_ID); }));
    EXPECT_EQ(0, bounded([&] { return bench.client.FileClose(FILE_ID); }));
    const std::size_t writes = bench.watch.writeCount();
    // Once the link has ended, the call fails without writing a report, and the fault says the
    // watch stopped answering.
    EXPECT_EQ(0, bounded([&] { return bench.client.FileMount(); }));
    EXPECT_EQ(L"the watch stopped answering", bench.client.GetAnswerFault());
    EXPECT_EQ(writes, bench.watch.writeCount());
}
