// The watch window's file road on its own, with a fake store, session and uploads: what leaves the
// watch and when, which uploads stay open, the kept activities of the export road against the
// exporter's answers, and the health files read once.
#include "WatchWindow/WatchFileRoad.h"
#include "WatchWindow/IWatchFileOutlets.h"
#include "WatchWindow/WatchRecord.h"

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// One session id for the fixture's record and preferences and for each route's own record in the
// table test.
const SessionID WATCH(L"MUID-ROAD");

// Records what the road asks of the world; the store keeps files in memory, or fails.
class FakeOutlets : public IWatchFileOutlets
{
public:
    // Returns 0 when storeFails is set, which the road has to treat as "not stored". Otherwise
    // keys start at 1 and rise by one per stored file, and each file is kept as "id=contents", so
    // storing "data" under 0x00910001 first gives key 1 and the string "0x00910001=data".
    unsigned long store(const QString& aFileId, const QByteArray& aContents) override
    {
        if (storeFails)
            return 0;
        stored.insert(++lastKey, aFileId + QLatin1Char('=') + QString::fromLatin1(aContents));
        return lastKey;
    }
    PendingUploadsStore* pendingUploads() const override { return nullptr; }
    // Kept activities go under the temporary directory, so each fixture starts with none.
    // nextWindow reuses these outlets, so what one road keeps is still there for the next.
    QString keptActivitiesFolder() const override { return kept.path(); }
    void deleteFromWatch(const QString& aFileId) override { deleted << aFileId; }
    void readFromWatch(const QString& aFileId) override { read << aFileId; }
    QStringList watchFileIds() const override { return listing; }
    // Each call makes two requests whatever the preferences are. That lets a test count two open
    // step uploads and answer each one separately.
    QVector<UploadFilesRequest*> uploadStepFiles(const PreferenceData&) override
    {
        // The step files go in two posts.
        return {request(), request()};
    }
    // Records the key and returns a new request, so a health upload's request is the last entry in
    // requests.
    UploadFilesRequest* uploadFile(unsigned long aKey, const PreferenceData&) override
    {
        uploaded << aKey;
        return request();
    }
    void queueActivityUpload(unsigned long aKey, const PreferenceData&) override { queued << aKey; }
    // A test can clear retries partway through to check that failed keys are then not passed to
    // retryLater.
    bool canRetry() const override { return retries; }
    void retryLater(unsigned long aKey) override { retried << aKey; }

    // Requests that are never started: the road only compares them.
    UploadFilesRequest* request()
    {
        // Each request has owner as its parent and is deleted with the fake. Its null and empty
        // arguments are never used, because nothing starts it.
        auto* made = new UploadFilesRequest(nullptr, {}, nullptr, FitnessDeviceInfo(), PreferenceData(), &owner);
        requests << made;
        return made;
    }

    bool storeFails = false;
    bool retries = true;
    unsigned long lastKey = 0;
    QMap<unsigned long, QString> stored;
    QStringList deleted;
    QStringList read;
    QStringList listing;
    QList<unsigned long> uploaded;
    QList<unsigned long> queued;
    QList<unsigned long> retried;
    QList<UploadFilesRequest*> requests;
    // The directory and its contents are removed when the fake is destroyed, so kept activities
    // never outlive a test.
    QTemporaryDir kept;
    QObject owner;
};

class WatchFileRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The road reads the kept folder's path, so a temporary directory that could not be made
        // stops the test before the road is built.
        ASSERT_TRUE(outlets.kept.isValid());
        // road is declared after watch and outlets and is destroyed before them, so it never
        // outlives the record and outlets it refers to.
        road = std::make_unique<WatchFileRoad>(watch, &outlets);
    }

    void usePreferences(const PreferenceData& aData)
    {
        // The record holds only a raw pointer, so the fixture owns the Preferences. A second call
        // replaces the old object and then repoints the record.
        preferences = std::make_unique<Preferences>(WATCH, streamPreferenceData(aData));
        watch.preferences = preferences.get();
    }

    // The configuration's choice of road for activity files: 1 uploads them, 0 exports them.
    void useRoad(const char* aValue)
    {
        // The value is set on the fixture's service and the record is pointed at it, so whatever
        // the road reads next follows the latest useRoad call.
        service.setConfigValue(QLatin1String(CSKey::use_new_workout_upload), QLatin1String(aValue));
        watch.configService = &service;
    }

    // A road of the watch's next window, on the same kept activities.
    void nextWindow() { road = std::make_unique<WatchFileRoad>(watch, &outlets); }

    WatchRecord watch{WATCH};
    FakeOutlets outlets;
    ConfigService service;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<WatchFileRoad> road;
    // Captures log lines for the fixture's lifetime, so tests can ask by source name what the road
    // logged.
    LogCapture log;
};

// Builds an uploader answer for one request with a count of 1. The text is "refused" only when
// aError is nonzero, and aRetryKeys are the keys that the failure names.
Uploader::Result answer(UploadFilesRequest* aRequest, int aError, const QList<unsigned long>& aRetryKeys = {})
{
    Uploader::Result result;
    result.request = aRequest;
    result.retryKeys = aRetryKeys;
    result.count = 1;
    result.error = aError;
    result.text = aError == 0 ? QString() : QStringLiteral("refused");
    return result;
}

// sendAnonymousData is the switch that the health-file test flips; watchName is only filled so the
// data is not blank.
PreferenceData sharing(bool aShares)
{
    PreferenceData data;
    data.watchName = QStringLiteral("Blue watch");
    data.sendAnonymousData = aShares;
    return data;
}

enum Kind
{
    ACTIVITY,
    STEPS,
    HEALTH
};

// The last three fields give the outcome expected on the fakes: a stored file, a deletion from the
// watch, and anything queued or uploaded.
struct Route
{
    const char* name;
    Kind kind;
    const char* fileId;
    bool preferences;
    bool storeFails;
    const char* road;  // the configuration's use_new_workout_upload
    bool stored;
    bool deleted;
    bool sent;  // queued, or its upload started
};

// A workout id ending in ffff is stored and sent but stays on the watch. An activity without
// preferences, or on export road "0", reaches none of the outlets here. A failing store always
// leaves the file on the watch.
const Route ROUTES[] = {
    {"activity", ACTIVITY, "0x00910001", true, false, "1", true, true, true},
    {"activity processed again", ACTIVITY, "0x0091ffff", true, false, "1", true, false, true},
    {"activity not stored", ACTIVITY, "0x00910002", true, true, "1", false, false, false},
    {"activity without preferences", ACTIVITY, "0x00910003", false, false, "1", false, false, false},
    {"activity on the export road", ACTIVITY, "0x00910004", true, false, "0", false, false, false},
    {"last step file", STEPS, "0x00b10001", true, false, "1", true, true, true},
    {"step file not stored", STEPS, "0x00b10002", true, true, "1", false, false, false},
    {"health file", HEALTH, "0x00a60001", true, false, "1", true, true, true},
    {"health file not stored", HEALTH, "0x00a60002", true, true, "1", false, false, false},
};
}

TEST_F(WatchFileRoadTest, AFileLeavesTheWatchOnlyOnceItIsStored)
{
    // The budget is saved so it can be restored at the end. It is then raised to 1 << 20 and the
    // running total is reset, so earlier uploads in the process cannot hold back the health
    // routes.
    const qint64 budget = SystemConfig::GetLifeQUploadBudget();
    SystemConfig::SetLifeQUploadBudget(1 << 20);
    SystemConfig::UpdateResetLifeQUploadTotal();
    for (const Route& route : ROUTES)
    {
        SCOPED_TRACE(route.name);
        // A fresh fake and record for each route keep stored, deleted and request counts from
        // leaking between rows. Only the fixture's service is shared, and its value is overwritten
        // each time.
        FakeOutlets fake;
        WatchRecord record(WATCH);
        Preferences owned(WATCH, streamPreferenceData(sharing(false)));
        record.preferences = route.preferences ? &owned : nullptr;
        service.setConfigValue(QLatin1String(CSKey::use_new_workout_upload), QLatin1String(route.road));
        record.configService = &service;
        fake.storeFails = route.storeFails;
        WatchFileRoad files(record, &fake);
        // With a count of 1, the single step file is also the last, so its uploads start at once.
        files.SetStepFileCount(1);
        const QString fileId = QLatin1String(route.fileId);
        switch (route.kind)
        {
        case ACTIVITY: files.GotWorkoutFile(fileId, "data"); break;
        case STEPS: files.GotStepFile(fileId, "data"); break;
        case HEALTH: files.GotLifeQFile(fileId, "data"); break;
        }
        // Either exactly one "id=data" entry or nothing at all: a route may never store twice.
        EXPECT_EQ(fake.stored.values(), route.stored ? QStringList{fileId + QStringLiteral("=data")} : QStringList());
        EXPECT_EQ(fake.deleted, route.deleted ? QStringList{fileId} : QStringList());
        // Step files make requests through uploadStepFiles without calling uploadFile, so requests
        // is checked as well as queued and uploaded.
        const bool sent = !fake.queued.isEmpty() || !fake.uploaded.isEmpty() || !fake.requests.isEmpty();
        EXPECT_EQ(sent, route.sent);
    }
    // Restores the budget and resets the total, so later tests see the original limit.
    SystemConfig::SetLifeQUploadBudget(budget);
    SystemConfig::UpdateResetLifeQUploadTotal();
}

TEST_F(WatchFileRoadTest, StepUploadsStayOpenUntilTheirOwnResultsCome)
{
    usePreferences(sharing(false));
    // Two step files are expected, so the first one alone must start nothing.
    road->SetStepFileCount(2);
    road->GotStepFile(QStringLiteral("0x00b10001"), "one");
    EXPECT_TRUE(outlets.requests.isEmpty()) << "the uploads wait for the last step file";
    road->GotStepFile(QStringLiteral("0x00b10002"), "two");
    ASSERT_EQ(outlets.requests.size(), 2);
    EXPECT_TRUE(road->stepUploadsOpen());

    // Another watch's or another window's request is not ours to count.
    UploadFilesRequest* stranger = outlets.request();
    road->onUploaderResult(answer(stranger, 0));
    EXPECT_EQ(road->openUploads(), 2);

    road->onUploaderResult(answer(outlets.requests[0], 0));
    EXPECT_TRUE(road->stepUploadsOpen());
    // A failure names the keys to retry.
    road->onUploaderResult(answer(outlets.requests[1], 5, {11, 12}));
    EXPECT_FALSE(road->stepUploadsOpen());
    EXPECT_EQ(road->openUploads(), 0);
    EXPECT_EQ(outlets.retried, (QList<unsigned long>{11, 12}));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onUploaderResult")).filter(QStringLiteral("Retry key")).size(),
              2);

    // Without a retry uploader nothing is kept for later.
    outlets.retries = false;
    // The health file's upload makes the newest request, so requests.last() is the one answered
    // next with key 13.
    road->GotLifeQFile(QStringLiteral("0x00a60001"), "health");
    road->onUploaderResult(answer(outlets.requests.last(), 5, {13}));
    EXPECT_EQ(outlets.retried, (QList<unsigned long>{11, 12}));
}

TEST_F(WatchFileRoadTest, KeptActivitiesFollowTheExportersAnswersInOrder)
{
    PreferenceData exporting = sharing(false);
    // Two exporters are on, so the re-export can be checked to carry only the one that failed.
    exporting.stridelyEnabled = true;
    exporting.tcxEnabled = true;
    usePreferences(exporting);
    // Road "0" sends activities through export and not the upload outlets.
    useRoad("0");
    QSignalSpy exports(road.get(), &WatchFileRoad::exportWorkout);
    QSignalSpy done(road.get(), &WatchFileRoad::cycleDone);
    QSignalSpy errors(road.get(), &WatchFileRoad::uploadErrorsToShow);
    road->SetActivityCount(2);
    // True means the activity was kept and its export signal sent.
    ASSERT_TRUE(road->HandleActivityUpload("first"));
    ASSERT_TRUE(road->HandleActivityUpload("second"));
    ASSERT_EQ(exports.count(), 2);

    // The first export worked and is let go; the second left a file exporter to do and stays.
    road->onActivityExported();
    // Answers are matched to exports in order: the first answer belongs to "first", which is let
    // go, and this one belongs to "second", which keeps TCX still to do.
    road->onExportsLeftToDo({QStringLiteral("TCX")});
    road->onExportFailed(QStringLiteral("TCX"), QStringLiteral("disk full"));
    // The TCX failure raises one error signal, but cycleDone has still not fired after both
    // answers.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(
        road->uploadErrorMessage().contains(QStringLiteral("to be exported again when the watch next connects: 1")));
    // Once acknowledged, the count detail is dropped and only the general line is left.
    road->errorsAcknowledged();
    EXPECT_EQ(road->uploadErrorMessage(), QStringLiteral("There was a problem uploading one or more activities"));

    // The next window exports it again, to what failed only; its answer counts nothing here.
    nextWindow();
    QSignalSpy again(road.get(), &WatchFileRoad::exportWorkout);
    QSignalSpy doneAgain(road.get(), &WatchFileRoad::cycleDone);
    road->SetActivityCount(1);
    // Called twice, but the kept activity is exported only once by this road.
    road->exportKeptActivities();
    road->exportKeptActivities();
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.first().at(1).toByteArray(), QByteArray("second"));
    // The first signal argument is the preferences the export runs with: only TCX, the exporter
    // that failed, is still on.
    const PreferenceData restricted = again.first().at(0).value<PreferenceData>();
    EXPECT_TRUE(restricted.tcxEnabled);
    EXPECT_FALSE(restricted.stridelyEnabled);
    // This answer belongs to a kept activity, not to the one counted by SetActivityCount(1), so
    // activitiesLeft stays 1 and no cycleDone follows.
    road->onActivityExported();
    EXPECT_EQ(road->activitiesLeft(), 1);
    EXPECT_EQ(doneAgain.count(), 0);

    // Nothing is left kept: a third window exports nothing.
    nextWindow();
    QSignalSpy none(road.get(), &WatchFileRoad::exportWorkout);
    road->exportKeptActivities();
    EXPECT_EQ(none.count(), 0);
}

TEST_F(WatchFileRoadTest, AnActivityThatCannotBeKeptFailsFromTheEventLoop)
{
    usePreferences(sharing(false));
    useRoad("0");
    QSignalSpy exports(road.get(), &WatchFileRoad::exportWorkout);
    QSignalSpy errors(road.get(), &WatchFileRoad::uploadErrorsToShow);
    road->SetActivityCount(1);
    // A plain file where the kept activities' store would be.
    QFile blocker(outlets.kept.filePath(QStringLiteral(".pending")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // False and no export: the activity could not be kept.
    EXPECT_FALSE(road->HandleActivityUpload("run"));
    EXPECT_EQ(exports.count(), 0);
    // The failure is only posted here, so no error signal has been sent yet when the call returns.
    EXPECT_EQ(errors.count(), 0) << "not inside the content hub's call";
    // waitFor runs the event loop until one error signal arrives, which shows the failure was
    // queued and not dropped.
    EXPECT_TRUE(waitFor(errors, 1));
    EXPECT_EQ(road->activityErrors(), 1);
    EXPECT_TRUE(road->uploadErrorMessage().contains(QStringLiteral("could not be kept on this computer: 1")));
}

TEST_F(WatchFileRoadTest, HealthFilesAreAskedForOnceAndOnlyWhenTheOwnerShares)
{
    // Only the two lower-case 0x00a6 ids are read. The step file, 0x00a70000 and the malformed
    // entry are all passed over.
    outlets.listing = QStringList{"0x00a60001", "0x00b10001", "0x00a6ffff", "0x00a70000", "not-an-id"};
    usePreferences(sharing(false));
    // With sharing off nothing is read, and the "once" is not used up: the later call with sharing
    // on still reads.
    road->readHealthFilesOnce();
    EXPECT_TRUE(outlets.read.isEmpty());

    usePreferences(sharing(true));
    road->readHealthFilesOnce();
    // The second call reads nothing more and does not log the check line again, which is where the
    // count of 1 comes from.
    road->readHealthFilesOnce();
    EXPECT_EQ(outlets.read, (QStringList{"0x00a60001", "0x00a6ffff"}));
    EXPECT_EQ(
        log.texts(QStringLiteral("WatchMainWindow::setToChargingMode")).count(QStringLiteral("Check for LifeQ files")),
        1);
}
