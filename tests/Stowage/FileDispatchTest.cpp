/*
 * Checks how the hub routes a file read from a watch, by file id and by the watch's
 * use_new_workout_upload value. HubRecorder captures what the hub emits and LogCapture checks its
 * messages. FileDispatchTest builds a hub with one watch, and connectWatch must run first: it
 * clears whatever connecting emitted, so each test sees only its own emissions. Other tests cover
 * the activity version check, the preference file round trip, pending-item bookkeeping, session
 * start time, and handlers that have no settings.
 */
#include "HubRecorder.h"

#include "Stowage/EphemerisItem.h"
#include "Stowage/SaveToLocal.h"
#include "Stowage/SessionHandler.h"
#include "Stowage/SupportedActivityFile.h"
#include "Stowage/WorkoutItem.h"
#include "Stowage/WriteFileToWatch.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"

#include "support/LogCapture.h"
#include "support/activity/ActivityFileWriter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
const SessionID WATCH(L"MUID_B");
// Passed to connectWatch to leave the watch unconfigured; PrintTo shows it as "no configuration".
const char* const NOT_CONFIGURED = nullptr;

// Encodes only an activity header, which is enough for the version check; the vector's bytes are
// copied into a QByteArray.
QByteArray activityOfVersion(int version)
{
    ActivityTest::Header header;
    header.version = version;
    const std::vector<unsigned char> bytes = ActivityTest::ActivityFileWriter::encodeHeader(header);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Serialised preferences carrying just the watch name and the Strava flag; every other field keeps
// its default.
QByteArray preferencesNamed(const QString& name, bool stravaEnabled = false)
{
    PreferenceData data;
    data.watchName = name;
    data.stravaEnabled = stravaEnabled;
    return streamPreferenceData(data);
}

// A hub with one watch, configured with a value for use_new_workout_upload unless null.
class FileDispatchTest : public ::testing::Test
{
protected:
    void connectWatch(const char* useNewWorkoutUpload)
    {
        hub.onNewSession(WATCH);
        // Null skips onWatchConfigured entirely, whereas an empty string configures the watch with
        // an empty value; the dispatch rows test both.
        if (useNewWorkoutUpload != nullptr)
        {
            config.setConfigValue(CSKey::use_new_workout_upload, QString::fromLatin1(useNewWorkoutUpload));
            hub.onWatchConfigured(WATCH, &config);
        }
        recorder.lines.clear();
        recorder.deviceLists.clear();
    }

    SessionHandler* handler() { return hub.findHandler(WATCH); }

    ConfigService config;
    // Members initialise in declaration order, so the hub exists before the recorder connects to
    // it. In reverse, the recorder is destroyed first and its connections end before the hub goes.
    std::unique_ptr<Stowage> hubOwner{new Stowage(nullptr)};
    Stowage& hub = *hubOwner;
    HubRecorder recorder{hub};
};

struct DispatchRow
{
    const char* fileId;
    const char* configValue;  // NOT_CONFIGURED: the watch is not configured yet
    QStringList expected;
};

void PrintTo(const DispatchRow& row, std::ostream* out)
{
    *out << row.fileId << " with " << (row.configValue != nullptr ? row.configValue : "no configuration");
}

class FileDispatchRows : public FileDispatchTest, public ::testing::WithParamInterface<DispatchRow>
{
};
}

TEST_P(FileDispatchRows, FirstMatchingRowDecides)
{
    const DispatchRow& row = GetParam();
    connectWatch(row.configValue);
    hub.onFileReadyToProcess(WATCH, QString::fromLatin1(row.fileId), activityOfVersion(8));
    // A row whose expected list is empty requires the hub to emit nothing: it neither offers the
    // file nor deletes it.
    EXPECT_EQ(recorder.lines, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ByFileId, FileDispatchRows,
    ::testing::Values(
        DispatchRow{"0x00910000", "0", {"ActivityAvailable", "DeleteFile 0x00910000"}},
        DispatchRow{"0x00910000", "1", {}},
        DispatchRow{"0x00910000", "yes", {}},
        DispatchRow{"0x00910000", "", {}},
        DispatchRow{"0x00910000", NOT_CONFIGURED, {}},
        DispatchRow{"0x00920001", "1", {"DeleteFile 0x00920001"}},
        DispatchRow{"0x00920001", NOT_CONFIGURED, {"DeleteFile 0x00920001"}},
        DispatchRow{"0x00ffffff", "1", {"DeleteFile 0x00ffffff"}},
        DispatchRow{"0x00FFFFFF", "1", {"DeleteFile 0x00FFFFFF"}},
        DispatchRow{"0x00020001", "1", {}},
        DispatchRow{"0x00850000", "1", {}},
        DispatchRow{"0x00F20000", "1", {"UpdatedUserPrefs", "DeviceListChanged 1"}},
        DispatchRow{"0x00f20000", NOT_CONFIGURED, {"UpdatedUserPrefs", "DeviceListChanged 1"}},
        DispatchRow{"0x00013000", "1", {"DeleteFile 0x00013000"}},
        DispatchRow{"0x00ab0001", "1", {"DeleteFile 0x00ab0001"}},
        DispatchRow{"0x00AB0001", "1", {}},
        DispatchRow{"0x00010099", "1", {}},
        DispatchRow{"0x00020005", "0", {"ManifestAvailable"}},
        DispatchRow{"0x00b00000", "1", {"CourseSummaryAvailable"}},
        DispatchRow{"0x00B00000", "1", {}},
        DispatchRow{"0x00b00001", "1", {}}));

TEST_F(FileDispatchTest, ActivityOfAnUnsupportedVersionIsSkippedAndStaysOnTheWatch)
{
    connectWatch("0");
    LogCapture log;
    // Version 9 is above the supported limit, so the hub reports one skipped workout, keeps no
    // pending item and does not delete the file.
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910003"), activityOfVersion(9));
    EXPECT_EQ(recorder.lines, QStringList({"SkipWorkouts 1"}));
    EXPECT_TRUE(log.contains("SessionHandler::FileReadyToProcess", "Workout file version not supported"));
    EXPECT_EQ(handler()->pendingItemCount(), 0);

    // Too short to hold a header: left to the reader, so offered.
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910004"), activityOfVersion(9).left(3));
    // The three-byte prefix is offered, and the recorder's default Kept answer then has it
    // deleted.
    EXPECT_EQ(recorder.lines, QStringList({"SkipWorkouts 1", "ActivityAvailable", "DeleteFile 0x00910004"}));
    // The hub hands over the bytes exactly as read, with nothing padded or trimmed.
    EXPECT_EQ(recorder.activities.last(), activityOfVersion(9).left(3));
}

TEST(SupportedActivityFile, VersionLimitAndShortHeaders)
{
    const struct
    {
        QByteArray bytes;
        bool supported;
    } cases[] = {
        {activityOfVersion(6), true},          {activityOfVersion(8), true},
        {activityOfVersion(9), false},         {activityOfVersion(300), false},
        {activityOfVersion(9).left(3), true},  {activityOfVersion(9).left(1), true},
        {QByteArray(), true},
    };
    // Versions 6 and 8 pass while 9 and 300 fail; any input shorter than a header, down to empty,
    // counts as supported.
    for (const auto& c : cases)
        EXPECT_EQ(isSupportedActivityFile(c.bytes.constData(), static_cast<unsigned>(c.bytes.size())), c.supported)
            << c.bytes.size() << " bytes";
}

TEST_F(FileDispatchTest, WithAWebExporterAndNoInternetActivitiesAreOfferedButKept)
{
    connectWatch("0");
    // Preferences with Strava enabled give the watch an online exporter. Together with
    // NotConnectedToInternet, that makes the hub offer activities but keep them pending.
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00f20000"), preferencesNamed(QStringLiteral("Run"), true));
    hub.NotConnectedToInternet();
    recorder.lines.clear();
    LogCapture log;

    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910001"), activityOfVersion(8));
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910002"), activityOfVersion(7));
    // Even with the default Kept answer, no DeleteFile appears, because the hub keeps the file
    // while the exporter cannot reach the internet.
    EXPECT_EQ(recorder.lines, QStringList({"ActivityAvailable", "ActivityAvailable"}));
    EXPECT_EQ(log.texts("SessionHandler::FileReadyToProcess").count("Online app but no internet connection"), 2);
    EXPECT_EQ(handler()->pendingItemCount(), 2);
    ASSERT_EQ(recorder.activities.size(), 2);
    EXPECT_EQ(recorder.activities.at(1), activityOfVersion(7));

    hub.ConnectedToInternet();
    // Once online, the same id read again is deleted.
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910001"), activityOfVersion(8));
    EXPECT_EQ(recorder.lines.last(), QStringLiteral("DeleteFile 0x00910001"));
}

TEST_F(FileDispatchTest, AnActivityLeavesTheWatchOnlyOnceTheProgramKeptIt)
{
    connectWatch("0");
    LogCapture log;

    // Not kept: the watch keeps it, and says why.
    recorder.answer = HubRecorder::Answer::NotKept;
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910001"), activityOfVersion(8));
    EXPECT_EQ(recorder.lines, QStringList({"ActivityAvailable"}));
    EXPECT_TRUE(log.contains("SessionHandler::ActivityKept",
                             "Keeping 0x00910001 on the watch: it was not kept on the computer"));

    // Answers that come later go to the activities in the order they were handed over.
    recorder.answer = HubRecorder::Answer::None;
    recorder.lines.clear();
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910002"), activityOfVersion(8));
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00910003"), activityOfVersion(8));
    EXPECT_EQ(recorder.lines, QStringList({"ActivityAvailable", "ActivityAvailable"}));
    // Answers are matched first in, first out: false goes to 0x00910002, which stays on the watch,
    // and true goes to 0x00910003, which is deleted.
    hub.onActivityKept(WATCH, false);
    hub.onActivityKept(WATCH, true);
    EXPECT_EQ(recorder.lines.last(), QStringLiteral("DeleteFile 0x00910003"));
    EXPECT_EQ(recorder.lines.count(QStringLiteral("DeleteFile 0x00910003")), 1);
    EXPECT_FALSE(recorder.lines.contains(QStringLiteral("DeleteFile 0x00910002")));

    // An answer with nothing waiting deletes nothing; one for a watch that left changes nothing.
    hub.onActivityKept(WATCH, true);
    // A session id the hub never saw is ignored without any emission.
    hub.onActivityKept(SessionID(L"MUID_GONE"), true);
    EXPECT_EQ(recorder.lines.count(QStringLiteral("DeleteFile 0x00910003")), 1);
    EXPECT_TRUE(log.contains("SessionHandler::ActivityKept", "No activity waits for an answer"));
}

TEST_F(FileDispatchTest, PreferencesFileNamesTheWatchInTheDeviceList)
{
    hub.onNewSession(SessionID(L"MUID_A"));
    connectWatch(NOT_CONFIGURED);
    // A name with spaces and "=" survives the preference encoding and shows in the list.
    hub.onFileReadyToProcess(WATCH, QStringLiteral("0x00F20000"), preferencesNamed(QStringLiteral("Blue = fast")));
    ASSERT_EQ(recorder.deviceLists.size(), 1);
    const QList<NamedDevice> devices = recorder.deviceLists.first();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.at(0).muid, QStringLiteral("MUID_A"));
    EXPECT_EQ(devices.at(0).name, QStringLiteral("MUID_A"));  // no preferences: its MUID
    EXPECT_EQ(devices.at(1).muid, QStringLiteral("MUID_B"));
    EXPECT_EQ(devices.at(1).name, QStringLiteral("Blue = fast"));

    // New preferences written by the program replace the watch's own, whatever the case of the id.
    hub.WriteFileToDevice(WATCH, QStringLiteral("0x00f20000"), preferencesNamed(QString()));
    EXPECT_EQ(recorder.lines.last(), QStringLiteral("WriteFile 0x00f20000"));
    // Because the written preferences carry an empty name, the device list falls back to the MUID.
    EXPECT_EQ(hub.GetDevices().at(1).name, QStringLiteral("MUID_B"));
}

TEST_F(FileDispatchTest, ItemsWaitForTheirWriteAndOnlyTheFirstOfANameIsCompleted)
{
    connectWatch("1");
    SessionHandler* owner = handler();
    // Two items share one file id; each is saved as pending and then written through the
    // WriteFileToWatch visitor.
    for (int i = 0; i < 2; ++i)
    {
        auto* item = new WorkoutItem(owner, QStringLiteral("0x00850000"));
        item->SetFileContents(QByteArray("settings"));
        owner->SaveRequest(item);
        WriteFileToWatch writer;
        item->accept(writer);
    }
    auto* ephemeris = new EphemerisItem(owner, QStringLiteral("0x00010100"));
    ephemeris->SetFileContents(QByteArray("eph"));
    owner->SaveRequest(ephemeris);
    SaveToLocal saver;
    ephemeris->accept(saver);  // not an activity: nothing to offer
    WriteFileToWatch writer;
    ephemeris->accept(writer);
    EXPECT_EQ(recorder.lines,
              QStringList({"WriteFile 0x00850000", "WriteFile 0x00850000", "WriteFile 0x00010100"}));

    // One completion for 0x00850000 completes only the first of the two same-name items, so the
    // pending count goes from 3 to 2.
    hub.onFileWriteComplete(WATCH, QStringLiteral("0x00850000"));
    EXPECT_EQ(owner->pendingItemCount(), 2);
    hub.onFileWriteComplete(WATCH, QStringLiteral("0x00010100"));
    EXPECT_EQ(owner->pendingItemCount(), 1);
    hub.onFileWriteComplete(WATCH, QStringLiteral("0x0085000"));  // no such item
    EXPECT_EQ(owner->pendingItemCount(), 1);
}

TEST_F(FileDispatchTest, ContentItemLogsSizeAndDigestOfItsBytes)
{
    connectWatch(NOT_CONFIGURED);
    LogCapture log;
    WorkoutItem item(handler(), QStringLiteral("0x00910001"));
    // With no contents set yet, getData yields null.
    EXPECT_EQ(item.getData(), nullptr);
    item.SetFileContents(QByteArray("abc"));
    EXPECT_EQ(log.texts("ContentItem::SetFileContents"),
              QStringList({"3", "900150983cd24fb0d6963f7d28e17f72"}));
    ASSERT_NE(item.getData(), nullptr);
    EXPECT_EQ(*item.getData(), QByteArray("abc"));
    EXPECT_EQ(item.getStowage(), handler());
}

TEST(PreferenceFile, ReadsBackWhatItWritesAndToleratesDamage)
{
    PreferenceData original;
    // A non-ASCII letter, a newline and "=" must survive the round trip.
    original.watchName = QStringLiteral("Läufer\nzwei=drei");
    original.stravaEnabled = true;
    original.syncTimeToPC = false;
    original.preferencesVersion = 7;
    // A URL containing "?", "=" and "&" must come back unchanged.
    original.configUrl = QStringLiteral("https://cfg.example/x?a=1&b=2");
    PreferenceData read;
    EXPECT_TRUE(populatePreferenceData(read, streamPreferenceData(original)));
    EXPECT_EQ(read.watchName, original.watchName);
    EXPECT_TRUE(read.stravaEnabled);
    EXPECT_FALSE(read.syncTimeToPC);
    EXPECT_EQ(read.preferencesVersion, 7);
    EXPECT_EQ(read.configUrl, original.configUrl);
    EXPECT_TRUE(hasOnlineExporter(read));

    // A damaged file: what can be read is kept, the rest is default, the result says so.
    PreferenceData damaged;
    damaged.kmlEnabled = true;  // replaced, not merged
    // The damaged text mixes CRLF, a line without "=" and an unreadable boolean. The call returns
    // false, yet keeps WatchName and FitEnabled.
    EXPECT_FALSE(populatePreferenceData(damaged, "WatchName=Mine\r\ngarbage\nGpxEnabled=maybe\nFitEnabled=1\n"));
    EXPECT_EQ(damaged.watchName, QStringLiteral("Mine"));
    EXPECT_FALSE(damaged.kmlEnabled);
    EXPECT_FALSE(damaged.gpxEnabled);
    EXPECT_TRUE(damaged.fitEnabled);
    EXPECT_FALSE(hasOnlineExporter(damaged));  // file formats are no web exporter
}

TEST_F(FileDispatchTest, StartTimeIsCreationTimePlusTheLatestServerDifference)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    connectWatch(NOT_CONFIGURED);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // Repeating 100 shows that the difference is not added twice, and -30 shows the latest value
    // replaces the earlier one. The start time stays within the creation window shifted by the
    // difference.
    for (qint64 difference : {100, 100, -30})
    {
        config.setServerTimeDiff(difference);
        hub.onWatchConfigured(WATCH, &config);
        const QDateTime start = handler()->getStartTime();
        EXPECT_GE(start, before.addSecs(difference)) << difference;
        EXPECT_LE(start, after.addSecs(difference)) << difference;
    }
}

TEST_F(FileDispatchTest, UtcOffsetIsLoggedAsASignedValueAndNeedsSettings)
{
    connectWatch(NOT_CONFIGURED);
    LogCapture log;
    // -18000 is passed through a uint parameter; both log points must show it as a signed value.
    hub.onSetTimeOnWatch(WATCH, 5, static_cast<uint>(-18000));
    EXPECT_EQ(log.texts("Stowage::onSetTimeOnWatch"), QStringList({"5", "-18000"}));
    // An unconfigured handler has no settings, so it logs and writes nothing to the watch.
    EXPECT_EQ(log.texts("SessionHandler::SetWatchUTCOffset"), QStringList({"-18000", "No ISeetings"}));
    EXPECT_TRUE(recorder.lines.isEmpty());
}

TEST_F(FileDispatchTest, ProfileWithoutSettingsChangesNothing)
{
    connectWatch(NOT_CONFIGURED);
    LogCapture log;
    // As with the UTC offset, a handler without settings emits nothing for a profile update.
    hub.onUpdateUserProfile(WATCH, UserProfile());
    EXPECT_TRUE(log.contains("SessionHandler::UpdateUserProfile", "No ISettings"));
    EXPECT_TRUE(recorder.lines.isEmpty());
}
