/*
 * Tests an emulated watch client that serves a plain folder as the watch. Hex-named files act as
 * watch files, `devinfo` holds a JSON description, `volumeStatus` holds two numbers, and a `rest`
 * subfolder holds canned answers. The fixture gives each test a fresh temporary folder, and the
 * anonymous helpers wrap multi-call sequences such as create, append and close. Table-driven tests
 * give each case its own subfolder, so every case builds a new client that reads only its own
 * files. A file must first be made known, by listing or creating it, before it can be opened or
 * deleted; only the preferences id opens without that step.
 */
#include "Tether/KelmarTestClient.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The tests open this id without listing it first, so it is a file the client knows from the
// start.
const unsigned int PREFERENCES_ID = 0x00F20000;
// No file with this id is ever written, so opening it is expected to fail.
const unsigned int SETTINGS_ID = 0x00850000;
// Writing this id raises the payload status from 2 to 6 in the payload test.
const unsigned int GOLF_PAYLOAD_ID = 0x00B00005;

// How the watch connection turns the time words into seconds.
unsigned int combinedTime(const unsigned int words[5]) { return words[1] * 0x7FFFFFFFu + words[0]; }

// Byte i is (i * 7) & 0xFF, so i = 37 gives 259 & 0xFF = 3. The pattern changes across the buffer,
// so a chunk that is lost, repeated or misplaced makes the read-back differ.
QByteArray pattern(int size)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(static_cast<char>((i * 7) & 0xFF));
    return data;
}

// Reads until FileRead fails or delivers zero bytes. A 600-byte file therefore takes several
// 255-byte calls, and a read that returns the whole file at once would still pass.
QByteArray readAll(KelmarTestClient& client, unsigned int id)
{
    QByteArray data;
    char buffer[255];
    unsigned int received = 0;
    while (client.FileRead(id, buffer, sizeof buffer, &received) && received > 0)
        data.append(buffer, static_cast<int>(received));
    return data;
}

// Declares the full size up front, then appends in pieces no longer than GetMaxWriteLength. With a
// limit of 256, for example, 600 bytes go as 256, 256 and 88. Success needs every call to succeed
// and FileClose to return exactly 1.
bool writeAll(KelmarTestClient& client, unsigned int id, const QByteArray& data)
{
    if (!client.FileCreate(id, static_cast<unsigned int>(data.size())))
        return false;
    const int chunk = client.GetMaxWriteLength();
    for (int pos = 0; pos < data.size(); pos += chunk)
    {
        const int length = std::min(chunk, data.size() - pos);
        if (!client.FileAppend(id, data.constData() + pos, static_cast<unsigned int>(length)))
            return false;
    }
    return client.FileClose(id) == 1;
}

// Beyond collecting ids, the DirList call is what makes folder files known to the client. Several
// tests call this only for that effect and ignore the result.
std::vector<unsigned int> listedIds(KelmarTestClient& client)
{
    std::vector<DirEntry> entries;
    EXPECT_EQ(1, client.DirList(0, 0, entries));
    std::vector<unsigned int> ids;
    for (const DirEntry& entry : entries)
        ids.push_back(entry.mFileId);
    return ids;
}

// The buffer is pre-filled with 'x', so a missing terminator would show up as trailing x's.
// strnlen stops at the buffer end either way.
std::string swVersion(KelmarTestClient& client)
{
    std::vector<char> text(IKelmarClient::SW_VERSION_TEXT_SIZE, 'x');
    EXPECT_EQ(1, client.GetSwVersion(text.data()));
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

unsigned int productId(KelmarTestClient& client)
{
    unsigned int id = 0;
    EXPECT_EQ(1, client.GetProductId(id));
    return id;
}
}

class KelmarTestClientTest : public ::testing::Test
{
protected:
    // Every test writes into this temporary folder, so a failure to create it stops the test at
    // once.
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    // A fresh watch folder for one case of a table.
    std::string subfolder(const std::string& name)
    {
        // mkpath fails only on error, not when the folder already exists. The returned path is the
        // fixture folder joined with the name.
        EXPECT_TRUE(QDir(mDir.path()).mkpath(QString::fromStdString(name)));
        return folder() + "/" + name;
    }
    std::string folder() const { return mDir.path().toStdString(); }

    static void writeFile(const std::string& path, const QByteArray& content)
    {
        QFile file(QString::fromStdString(path));
        // An ASSERT here only returns from this helper, but gtest still marks the test as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(content.size(), file.write(content));
    }
    void writeFile(const char* name, const QByteArray& content) { writeFile(folder() + "/" + name, content); }
    bool exists(const char* name) const { return QFile::exists(mDir.filePath(name)); }
    QStringList hexEntries() const { return QDir(mDir.path()).entryList({"0x*"}, QDir::Files); }

    // Uses the emulated muid "SYSTEST1" on the fixture folder itself, not on a subfolder.
    std::unique_ptr<KelmarTestClient> client() { return std::make_unique<KelmarTestClient>("SYSTEST1", folder()); }

    QTemporaryDir mDir;
};

// productId comes back with its four bytes reversed: 1100 is 0x0000044C and reads as 0x4C040000.
// When the file is absent, not valid JSON, not an object, or a field has the wrong JSON type, that
// field keeps its default. The defaults are productId 0, recoveryMode 1, version "0.0.0" and zero
// revisions.
TEST_F(KelmarTestClientTest, DeviceDescriptionComesFromDevinfo)
{
    struct Case
    {
        const char* name;
        const char* devinfo; // null: no file
        unsigned int productId;
        unsigned int recoveryMode;
        const char* swVersion;
        unsigned int hwRevision;
        unsigned int bluetoothVersion;
    };
    const Case cases[] = {
        {"missing", nullptr, 0, 1, "0.0.0", 0, 0},
        {"full", R"({"hwRev": 3, "swVer": "2.10.4", "productId": 1100, "recoveryMode": 0, "bluetoothVer": 7})",
         0x4c040000, 0, "2.10.4", 3, 7},
        {"allBytesReversed", R"({"productId": 305419896, "recoveryMode": 0})", 0x78563412, 0, "0.0.0", 0, 0},
        {"wrongKinds", R"({"hwRev": "3", "swVer": 5, "productId": "1100", "recoveryMode": 0.5, "bluetoothVer": [7]})",
         0, 1, "0.0.0", 0, 0},
        {"notJson", R"({"productId": 1100)", 0, 1, "0.0.0", 0, 0},
        {"notObject", "[1100]", 0, 1, "0.0.0", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = subfolder(c.name);
        if (c.devinfo)
            writeFile(path + "/devinfo", c.devinfo);
        KelmarTestClient watch("SYSTEST1", path);

        unsigned int value = 0;
        EXPECT_EQ(c.productId, productId(watch));
        EXPECT_EQ(1, watch.GetRecoverMode(value));
        EXPECT_EQ(c.recoveryMode, value);
        EXPECT_EQ(c.swVersion, swVersion(watch));
        EXPECT_EQ(1, watch.GetHwRevision(value));
        EXPECT_EQ(c.hwRevision, value);
        EXPECT_EQ(1, watch.ShowBluetoothVersion(value));
        EXPECT_EQ(c.bluetoothVersion, value);
    }
}

// An 80-character version must be cut to SW_VERSION_TEXT_SIZE - 1 characters, with the terminator
// in the last byte.
TEST_F(KelmarTestClientTest, LongVersionTextStaysWithinTheBuffer)
{
    const std::string longVersion(80, '7');
    writeFile("devinfo", QByteArray(R"({"swVer": ")") + longVersion.c_str() + "\"}");
    auto watch = client();

    // Exactly SW_VERSION_TEXT_SIZE bytes, so the sanitizers see any overrun.
    std::vector<char> text(IKelmarClient::SW_VERSION_TEXT_SIZE, 'x');
    EXPECT_EQ(1, watch->GetSwVersion(text.data()));
    EXPECT_EQ('\0', text.back());
    EXPECT_EQ(longVersion.substr(0, IKelmarClient::SW_VERSION_TEXT_SIZE - 1), std::string(text.data()));
}

// Only hex-named files are listed, so devinfo is skipped. An empty file is listed with size 0, yet
// FileStat still fails for it, as it does for an id with no file.
TEST_F(KelmarTestClientTest, ListingGivesSizesAndEmptyFilesCannotBeStatted)
{
    writeFile("0x00910001", "");
    writeFile("0x00910002", "abc");
    writeFile("devinfo", "{}");
    auto watch = client();

    std::vector<DirEntry> entries;
    ASSERT_EQ(1, watch->DirList(0, 0, entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(0x00910001u, entries[0].mFileId);
    EXPECT_EQ(0u, entries[0].mSize);
    EXPECT_EQ(0x00910002u, entries[1].mFileId);
    EXPECT_EQ(3u, entries[1].mSize);

    DirEntry stat;
    EXPECT_EQ(0, watch->FileStat(0x00910001, stat));
    EXPECT_EQ(0u, stat.mSize);
    EXPECT_EQ(0, watch->FileStat(0x00910003, stat));
    EXPECT_EQ(1, watch->FileStat(0x00910002, stat));
    EXPECT_EQ(0x00910002u, stat.mFileId);
    EXPECT_EQ(3u, stat.mSize);
}

// Rejected names: "0xzz" is not hex, "0x" has no digits, "0x123456789" has nine digits, which
// exceeds 32 bits, and "0X..." uses an uppercase prefix. Only the lowercase eight-digit name
// survives.
TEST_F(KelmarTestClientTest, EntriesThatAreNoFileIdAreSkipped)
{
    for (const char* name : {"0xzz", "0x", "0x123456789", "0X00910002", "0x00910001"})
        writeFile(name, "data");
    auto watch = client();

    EXPECT_EQ(std::vector<unsigned int>{0x00910001}, listedIds(*watch));
}

TEST_F(KelmarTestClientTest, ListingAMissingFolderFails)
{
    KelmarTestClient watch("SYSTEST1", folder() + "/absent");
    // The vector is pre-filled, which shows that a failed listing still clears it.
    std::vector<DirEntry> entries{DirEntry{}};
    EXPECT_EQ(0, watch.DirList(0, 0, entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(KelmarTestClientTest, OnlyKnownFilesOpenForReading)
{
    writeFile("0x00910001", "activity");
    writeFile("0x00f20000", "preferences");
    auto watch = client();

    // Known before any listing, but only a file that exists opens.
    EXPECT_EQ(1, watch->FileOpenForRead(PREFERENCES_ID));
    EXPECT_EQ(QByteArray("preferences"), readAll(*watch, PREFERENCES_ID));
    EXPECT_EQ(1, watch->FileClose(PREFERENCES_ID));
    EXPECT_EQ(0, watch->FileOpenForRead(SETTINGS_ID));

    // Present in the folder but neither listed nor created yet.
    EXPECT_EQ(0, watch->FileOpenForRead(0x00910001));
    EXPECT_EQ(0, watch->FileClose(0x00910001));
    unsigned int received = 0;
    char buffer[8];
    EXPECT_EQ(0, watch->FileRead(0x00910001, buffer, sizeof buffer, &received));

    listedIds(*watch);
    EXPECT_EQ(1, watch->FileOpenForRead(0x00910001));
}

// The written file lands under its lowercase eight-digit hex name. A second FileCreate on the same
// id truncates the file instead of appending to it.
TEST_F(KelmarTestClientTest, WrittenFileIsListedAndReadsBack)
{
    const unsigned int id = 0x00A1B2C3;
    const QByteArray data = pattern(600);
    auto watch = client();

    ASSERT_TRUE(writeAll(*watch, id, data));
    EXPECT_TRUE(exists("0x00a1b2c3"));

    std::vector<DirEntry> entries;
    ASSERT_EQ(1, watch->DirList(0, 0, entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(id, entries[0].mFileId);
    EXPECT_EQ(600u, entries[0].mSize);

    ASSERT_EQ(1, watch->FileOpenForRead(id));
    EXPECT_EQ(data, readAll(*watch, id));
    EXPECT_EQ(1, watch->FileClose(id));

    // Creating again starts the file afresh.
    ASSERT_TRUE(writeAll(*watch, id, "xyz"));
    ASSERT_EQ(1, watch->FileOpenForRead(id));
    EXPECT_EQ(QByteArray("xyz"), readAll(*watch, id));
}

TEST_F(KelmarTestClientTest, AppendWithoutHandleFails)
{
    auto watch = client();
    EXPECT_EQ(0, watch->FileAppend(0x00910001, "abc", 3));
}

// Deletion fails in three cases: before the id is known, while a write stream is open, and while a
// read stream is open. It succeeds once everything is closed, and a second delete fails because
// the file is gone.
TEST_F(KelmarTestClientTest, DeleteNeedsAKnownFileWithNoOpenStream)
{
    const unsigned int id = 0x00910001;
    writeFile("0x00910001", "old");
    auto watch = client();

    EXPECT_EQ(0, watch->FileDelete(id));
    EXPECT_TRUE(exists("0x00910001"));

    ASSERT_EQ(1, watch->FileCreate(id, 3));
    EXPECT_EQ(0, watch->FileDelete(id));
    ASSERT_EQ(1, watch->FileAppend(id, "new", 3));
    ASSERT_EQ(1, watch->FileClose(id));

    ASSERT_EQ(1, watch->FileOpenForRead(id));
    EXPECT_EQ(0, watch->FileDelete(id));
    EXPECT_TRUE(exists("0x00910001"));

    ASSERT_EQ(1, watch->FileClose(id));
    EXPECT_EQ(1, watch->FileDelete(id));
    EXPECT_FALSE(exists("0x00910001"));
    EXPECT_EQ(0, watch->FileDelete(id));
}

// Every "0x*" file is removed, including odd names, files that were never listed, and streams
// still open for reading or writing. devinfo and volumeStatus survive.
TEST_F(KelmarTestClientTest, FormatRemovesEveryWatchFile)
{
    writeFile("0x00910001", "listed");
    writeFile("0x00910002", "unlisted");
    writeFile("0xzz", "odd");
    writeFile("devinfo", "{}");
    writeFile("volumeStatus", "3 18");
    auto watch = client();
    listedIds(*watch);
    ASSERT_EQ(1, watch->FileOpenForRead(0x00910001));
    ASSERT_EQ(1, watch->FileCreate(0x00910003, 4));
    ASSERT_EQ(1, watch->FileAppend(0x00910003, "open", 4));

    EXPECT_EQ(1, watch->FormatFilesystem());

    EXPECT_EQ(QStringList(), hexEntries());
    EXPECT_TRUE(exists("devinfo"));
    EXPECT_TRUE(exists("volumeStatus"));
}

// Reboot always leaves a REBOOT marker. A non-empty devinfo.REBOOT replaces devinfo and also
// removes 0x000000f0. With 1200 = 0x000004B0, the next client reads 0xB0040000. An empty or absent
// replacement leaves both files untouched.
TEST_F(KelmarTestClientTest, RebootPutsTheReplacementDevinfoInPlace)
{
    struct Case
    {
        const char* name;
        const char* replacement; // null: no file
        unsigned int productIdAfter;
        bool resetFileKept;
    };
    const Case cases[] = {
        {"replaced", R"({"productId": 1200, "recoveryMode": 0})", 0xb0040000, false},
        {"emptyReplacement", "", 0x4c040000, true},
        {"noReplacement", nullptr, 0x4c040000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = subfolder(c.name);
        writeFile(path + "/devinfo", R"({"productId": 1100, "recoveryMode": 0})");
        writeFile(path + "/0x000000f0", "reset me");
        if (c.replacement)
            writeFile(path + "/devinfo.REBOOT", c.replacement);

        KelmarTestClient watch("SYSTEST1", path);
        ASSERT_EQ(1, watch.FileCreate(0x00910001, 1));
        EXPECT_EQ(1, watch.Reboot());

        EXPECT_TRUE(QFile::exists(QString::fromStdString(path + "/REBOOT")));
        EXPECT_EQ(c.resetFileKept, QFile::exists(QString::fromStdString(path + "/0x000000f0")));
        // The description is read once; the new one shows on the next client.
        EXPECT_EQ(0x4c040000u, productId(watch));
        KelmarTestClient next("SYSTEST1", path);
        EXPECT_EQ(c.productIdAfter, productId(next));
        // The reboot closed the file that was being written.
        EXPECT_EQ(1, watch.FileDelete(0x00910001));
    }
}

// The file holds whitespace-separated internal and external values. A missing or unparsable value
// reads as 0, and both outputs are preset to 99 to prove they are always written.
TEST_F(KelmarTestClientTest, VolumeStatusReadsTwoNumbers)
{
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        unsigned int internal;
        unsigned int external;
    };
    const Case cases[] = {
        {"both", "3 18", 3, 18},
        {"internalOnly", "21", 21, 0},
        {"secondNotANumber", "7 x", 7, 0},
        {"garbage", "garbage", 0, 0},
        {"missing", nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = subfolder(c.name);
        if (c.content)
            writeFile(path + "/volumeStatus", c.content);
        KelmarTestClient watch("SYSTEST1", path);

        unsigned int internal = 99;
        unsigned int external = 99;
        EXPECT_EQ(1, watch.GetFileVolumeStatus(internal, external));
        EXPECT_EQ(c.internal, internal);
        EXPECT_EQ(c.external, external);
    }
}

// std::time is taken modulo 0x7FFFFFFF to match the range of combinedTime. Bracketing the client's
// construction tolerates a second boundary passing in between.
TEST_F(KelmarTestClientTest, TimeComesBackThroughTheConnectionsFormula)
{
    const auto before = static_cast<unsigned int>(std::time(nullptr) % 0x7FFFFFFF);
    auto watch = client();
    const auto after = static_cast<unsigned int>(std::time(nullptr) % 0x7FFFFFFF);

    // The 9s reveal any word that GetTime leaves unwritten. The last three must come back as 0.
    unsigned int words[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(1, watch->GetTime(words));
    EXPECT_GE(combinedTime(words), before);
    EXPECT_LE(combinedTime(words), after);
    EXPECT_EQ(0u, words[2] | words[3] | words[4]);

    // The connection writes the time into both of the first words.
    const unsigned int utc = 1700000000;
    // Words 2 to 4 are stored and returned as given. Word 1 must read back so that combinedTime
    // yields exactly utc, with unsigned arithmetic wrapping modulo 2^32.
    const unsigned int set[5] = {utc, utc, 1, 2, 3};
    ASSERT_EQ(1, watch->SetTime(set));
    ASSERT_EQ(1, watch->GetTime(words));
    EXPECT_EQ(utc, combinedTime(words));
    EXPECT_EQ(1u, words[2]);
    EXPECT_EQ(3u, words[4]);
}

TEST_F(KelmarTestClientTest, NotificationWaitTimesOut)
{
    auto watch = client();
    Notification notification;
    // With nothing pending, the timed wait reports WAIT_TIMEOUT. The untimed wait must still
    // return 1, or the test would hang.
    EXPECT_EQ(IKelmarClient::WAIT_TIMEOUT, watch->WaitForNotification(notification, 1000));
    EXPECT_EQ(1, watch->WaitForNotificationNoTimeout(notification));
}

TEST_F(KelmarTestClientTest, RestProdsAreAnsweredInNameOrderFromTheRestFolder)
{
    const unsigned int REST_REQUEST = 0x00890000;
    const unsigned int REST_RESPONSE = 0x00890001;
    // The id is packed little-endian at ID_OFFSET, so REST_REQUEST 0x00890000 becomes bytes 00 00
    // 89 00.
    const auto prod = [](int kind, unsigned int id) {
        std::vector<unsigned char> bytes(UiProd::LENGTH, 0);
        bytes[UiProd::KIND_OFFSET] = static_cast<unsigned char>(kind);
        for (unsigned int i = 0; i < 4; ++i)
            bytes[UiProd::ID_OFFSET + i] = static_cast<unsigned char>(id >> (8 * i));
        return bytes;
    };
    subfolder("rest");
    // The files are written in reverse name order, so answering "1-version" first shows that order
    // comes from names, not creation time.
    writeFile(folder() + "/rest/2-settings", QByteArray("second"));
    writeFile(folder() + "/rest/1-version", QByteArray("first"));
    auto watch = client();

    struct Step
    {
        const char* name;
        int kind;
        unsigned int id;
        const char* answer;  // null: the wait times out
    };
    // Only KIND_REST prods aimed at REST_REQUEST are answered. Each answer consumes one rest file,
    // and the fifth step finds none left.
    const Step steps[] = {
        {"another kind of prod", 2, REST_REQUEST, nullptr},
        {"a prod for another file", UiProd::KIND_REST, REST_RESPONSE, nullptr},
        {"first answer", UiProd::KIND_REST, REST_REQUEST, "first"},
        {"second answer", UiProd::KIND_REST, REST_REQUEST, "second"},
        {"nothing left", UiProd::KIND_REST, REST_REQUEST, nullptr},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(1, watch->SendUiProd(prod(step.kind, step.id).data()));
        Notification notification;
        if (step.answer == nullptr)
        {
            EXPECT_EQ(IKelmarClient::WAIT_TIMEOUT, watch->WaitForNotification(notification, 1000));
            continue;
        }
        ASSERT_EQ(IKelmarClient::WAIT_NOTIFICATION, watch->WaitForNotification(notification, 1000));
        EXPECT_EQ(Notification::PROD_DONE, notification.mPayload[Notification::STATE_OFFSET]);
        // One notification per prod.
        EXPECT_EQ(IKelmarClient::WAIT_TIMEOUT, watch->WaitForNotification(notification, 1000));
        // The answer is the response file, readable without a listing, and is deleted as read.
        ASSERT_EQ(1, watch->FileOpenForRead(REST_RESPONSE));
        EXPECT_EQ(readAll(*watch, REST_RESPONSE), QByteArray(step.answer));
        ASSERT_EQ(1, watch->FileClose(REST_RESPONSE));
        ASSERT_EQ(1, watch->FileDelete(REST_RESPONSE));
    }
    // Every answered rest file has been removed from the rest folder.
    EXPECT_TRUE(QDir(mDir.filePath("rest")).isEmpty());
}

// Before any payload the status is 2, and after the payload file is written it is 6. "ProcPld",
// including the form with a "U " prefix, deletes the file and gives 7. "ProcPldX" is not
// recognised and changes nothing.
TEST_F(KelmarTestClientTest, PayloadProcessingConsumesTheFileAndFinishes)
{
    struct Case
    {
        const char* command;
        bool fileDeleted;
        unsigned int stateAfter;
    };
    const Case cases[] = {
        {"ProcPld", true, 7},
        {"U ProcPld", true, 7},
        {"ProcPldX", false, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        // The command string doubles as the subfolder name; the space in "U ProcPld" is fine on
        // the file system.
        const std::string path = subfolder(c.command);
        KelmarTestClient watch("SYSTEST1", path);
        unsigned int status[3] = {};
        ASSERT_EQ(1, watch.GetPayloadStatus(status));
        EXPECT_EQ(2u, status[0]);

        ASSERT_TRUE(writeAll(watch, GOLF_PAYLOAD_ID, pattern(40)));
        ASSERT_EQ(1, watch.GetPayloadStatus(status));
        EXPECT_EQ(6u, status[0]);

        EXPECT_EQ(1, watch.RunTest(c.command));
        EXPECT_EQ(!c.fileDeleted, QFile::exists(QString::fromStdString(path + "/0x00b00005")));
        ASSERT_EQ(1, watch.GetPayloadStatus(status));
        EXPECT_EQ(c.stateAfter, status[0]);
    }
}

TEST_F(KelmarTestClientTest, CreateAcceptsOnlyPlainMuids)
{
    // Rejected muids: empty, containing path separators or "..", non-ASCII letters, a space, or a
    // dot. An empty base folder is rejected even for a valid muid.
    for (const wchar_t* muid :
         {L"", L"../x", L"SYSTEST/../a", L"SYSTEST\u00e9", L"SYSTEST\u0141", L"SYSTEST 1", L"SYSTEST.1"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(muid)));
        // create hands back an owning raw pointer, so each result is wrapped in a unique_ptr to be
        // freed.
        EXPECT_EQ(nullptr, std::unique_ptr<KelmarTestClient>(KelmarTestClient::create(folder(), muid)));
    }
    EXPECT_EQ(nullptr, std::unique_ptr<KelmarTestClient>(KelmarTestClient::create("", L"SYSTEST_01-a")));

    const std::string path = subfolder("SYSTEST_01-a");
    writeFile(path + "/devinfo", R"({"productId": 1100})");
    // The client works in the folder/muid subfolder, which is why it reads the devinfo written
    // there.
    std::unique_ptr<KelmarTestClient> watch(KelmarTestClient::create(folder(), L"SYSTEST_01-a"));
    ASSERT_NE(nullptr, watch);
    EXPECT_EQ(0x4c040000u, productId(*watch));
}

// The check is a case-sensitive "SYSTEST" prefix test only. It accepts path characters, which
// create rejects on its own.
TEST_F(KelmarTestClientTest, EmulatedMuidsStartWithSystest)
{
    EXPECT_TRUE(KelmarTestClient::isEmulatedMuid(L"SYSTEST"));
    EXPECT_TRUE(KelmarTestClient::isEmulatedMuid(L"SYSTEST/../a"));
    EXPECT_FALSE(KelmarTestClient::isEmulatedMuid(L"systest01"));
    EXPECT_FALSE(KelmarTestClient::isEmulatedMuid(L"XSYSTEST"));
    EXPECT_FALSE(KelmarTestClient::isEmulatedMuid(L""));
}
