// The Environment keys of prefs.ini reach the static tunables of the libraries: each key its
// setters, in their order, only when present; number lists with their log lines; a restart reads
// them again, the session manager's debug level excepted.
#include "ControllerFixture.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadAndSaverRequest.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/QNetworkReplyWrapper.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/ExportRequestBramble.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "TarrowServices/FirmwareChecker.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GetUserRequestMMF.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/ManifestServiceManager.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateChecker.h"
#include "support/LogCapture.h"

#include <functional>

namespace
{
// Every static that a key of the table reaches.
struct Statics
{
    // One field per static. read() fills the fields by position in declaration order, so read()'s
    // list must follow the declarations exactly.
    int configTimeout, configRetries, ephemerisDays;
    int stridelyRetries, stridelyTimeout, stridelyGap, mmfRetries, mmfGap;
    // The tunables of the two upload requests, each as one UploadTunables::Values.
    UploadTunables::Values bramble, files;
    int manifestPollGap, manifestTimeout, manifestRetries, manifestReReads, manifestDownloads;
    int resendDelay, resendCount;
    QString activityHome;
    int updateTimeout, updateRetries, firmwareDownloadTimeout, firmwareCheckTimeout;
    int downloadSaveTimeout, networkTimeout, networkRetries;

    // Takes a snapshot of every static through its getter.
    static Statics read()
    {
        return {ConfigService::getTimeoutSeconds(), ConfigService::getNumNetworkRetries(), ConfigService::getEphemerisDays(),
                GetUserRequestStridely::retryAttempts(), GetUserRequestStridely::timeoutSecs(),
                GetUserRequestStridely::retryGapSeconds(), GetUserRequestMMF::retryAttempts(),
                GetUserRequestMMF::retryGapSeconds(), ExportRequestBramble::getTunables(),
                UploadFilesRequest::getTunables(), ManifestServiceManager::pollGapSeconds(),
                ManifestServiceManager::timeoutSeconds(), ManifestServiceManager::numNetworkRetries(),
                ManifestUploader::numReadRetries(), ManifestServiceManager::maxActiveDownloads(),
                QNetworkReplyWrapper::getResendDelaySecs(), QNetworkReplyWrapper::getResendCount(),
                ExportHelper::getHomePath(), TarrowUpdateChecker::timeoutSeconds(),
                TarrowUpdateChecker::numNetworkRetries(), FirmwareUpdater::timeoutSeconds(),
                FirmwareChecker::timeoutSeconds(), DownloadAndSaverRequest::getTimeoutSecs(),
                INetworkRequest::getTimeoutSecsDefault(), INetworkRequest::getRetryCountDefault()};
    }

    // Writes every field back through its setter. It restores the statics between cases and in
    // TearDown.
    void apply() const
    {
        ConfigService::setTimeoutSeconds(configTimeout);
        ConfigService::setNumNetworkRetries(configRetries);
        ConfigService::setEphemerisDays(ephemerisDays);
        GetUserRequestStridely::SetRetryAttempts(stridelyRetries);
        GetUserRequestStridely::SetTimeoutSecs(stridelyTimeout);
        GetUserRequestStridely::SetRetryGapSeconds(stridelyGap);
        GetUserRequestMMF::SetRetryAttempts(mmfRetries);
        GetUserRequestMMF::SetRetryGapSeconds(mmfGap);
        // ExportRequestBramble has no retry-count setter, so nullptr is passed and applyUpload
        // skips that value.
        applyUpload(bramble, &ExportRequestBramble::setPollGaps, &ExportRequestBramble::setTimeoutSeconds, nullptr,
                    &ExportRequestBramble::setNumRecoverRetries);
        applyUpload(files, &UploadFilesRequest::setPollGaps, &UploadFilesRequest::setTimeoutSeconds,
                    &UploadFilesRequest::setRetryCount, &UploadFilesRequest::setNumRecoverRetries);
        ManifestServiceManager::setPollGapSeconds(manifestPollGap);
        ManifestServiceManager::setTimeoutSeconds(manifestTimeout);
        ManifestServiceManager::setNumNetworkRetries(manifestRetries);
        ManifestUploader::setNumReadRetries(manifestReReads);
        ManifestServiceManager::setMaxActiveDownloads(manifestDownloads);
        QNetworkReplyWrapper::setResendDelaySecs(resendDelay);
        QNetworkReplyWrapper::setResendCount(resendCount);
        ExportHelper::setHomePath(activityHome);
        TarrowUpdateChecker::setTimeoutSeconds(updateTimeout);
        TarrowUpdateChecker::setNumNetworkRetries(updateRetries);
        FirmwareUpdater::setTimeoutSeconds(firmwareDownloadTimeout);
        FirmwareChecker::setTimeoutSeconds(firmwareCheckTimeout);
        DownloadAndSaverRequest::setTimeoutSecs(downloadSaveTimeout);
        INetworkRequest::setTimeoutSecsDefault(networkTimeout);
        INetworkRequest::setRetryCountDefault(networkRetries);
    }

    // Sets the values in this order: poll gaps, time-out, retry count when a setter is given, then
    // recover retries.
    static void applyUpload(const UploadTunables::Values& values, void (*gaps)(const QVector<int>&), void (*timeout)(int),
                            void (*retries)(int), void (*recover)(int))
    {
        gaps(values.pollGaps);
        timeout(values.timeoutSecs);
        if (retries != nullptr)
            retries(values.retryCount);
        recover(values.recoverRetries);
    }
};

// The fields one by one, so that a failure names the one that differs.
void expectSame(const Statics& actual, const Statics& expected)
{
// #field turns the field's name into the failure message.
#define SAME(field) EXPECT_EQ(actual.field, expected.field) << #field
    SAME(configTimeout); SAME(configRetries); SAME(ephemerisDays);
    SAME(stridelyRetries); SAME(stridelyTimeout); SAME(stridelyGap); SAME(mmfRetries); SAME(mmfGap);
    SAME(bramble.pollGaps); SAME(bramble.timeoutSecs); SAME(bramble.retryCount); SAME(bramble.recoverRetries);
    SAME(files.pollGaps); SAME(files.timeoutSecs); SAME(files.retryCount); SAME(files.recoverRetries);
    SAME(manifestPollGap); SAME(manifestTimeout); SAME(manifestRetries); SAME(manifestReReads); SAME(manifestDownloads);
    SAME(resendDelay); SAME(resendCount); SAME(activityHome);
    SAME(updateTimeout); SAME(updateRetries); SAME(firmwareDownloadTimeout); SAME(firmwareCheckTimeout);
    SAME(downloadSaveTimeout); SAME(networkTimeout); SAME(networkRetries);
#undef SAME
}

class TunablesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The snapshot is taken after the base fixture's SetUp and before any static is changed.
        saved = Statics::read();
        // A list that an absent key visibly replaces.
        ExportRequestBramble::setPollGaps({7});
        UploadFilesRequest::setPollGaps({7});
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        saved.apply();
    }
    void writePreferences(const QByteArray& environment)
    {
        // The keys are written under the [Environment] heading, and TarrowIni is reloaded so it
        // reads the new file and not one it read earlier.
        folders.write(QStringLiteral("prefs.ini"), "[Environment]\n" + environment);
        TarrowIni::Reload();
    }
    QStringList listLines(const LogCapture& log) const
    {
        // readPreferencesNumberList logs one line for each comma-separated part of a list.
        return log.texts(QStringLiteral("MainWindow::readPreferencesNumberList"));
    }

    Statics saved;
};
}

TEST_F(TunablesTest, EachKeyReachesItsSettersOnlyWhenPresent)
{
    struct Case
    {
        const char* name;
        QByteArray environment;
        std::function<void(Statics&)> change;
    };
    // An ActivityHomePath inside the test root.
    const QString home = folders.root.filePath(QStringLiteral("activities"));
    // Each change turns the snapshot taken before the start into what the start must leave. With
    // no key, the only change is that both poll-gap lists become empty, replacing the {7} set
    // before each case.
    const Case cases[] = {
        {"no key: only the poll gaps, passed as an empty list", "",
         [](Statics& s) { s.bramble.pollGaps = s.files.pollGaps = {}; }},
        {"every key with a value of its own",
         "ConfigurationServiceTimeoutSecs=41\nConfigurationServiceRetryCount=2\nEphemerisDays=9\nGetUserRetries=6\n"
         "GetUserTimeoutSecs=44\nGetUserRetryGapSecs=8\nFWSUploadPollGaps=3,4\nFWSUploadTimeoutSecs=61\n"
         "FWSUploadRetryCount=5\nFWSUploadRetryRecoverCount=7\nFWSManifestPollGapSecs=31\nFWSManifestTimeoutSecs=301\n"
         "FWSManifestRetryNetworkCount=4\nFWSManifestReReadCount=11\nFWSManifestMaxActiveDownloads=12\n"
         "RequestResendDelaySecs=13\nRequestResendCount=14\nActivityHomePath=" + home.toUtf8() + "\n"
         "StridelyUpdateCheckTimeoutSecs=21\nStridelyUpdateCheckRetryCount=22\nFirmwareDownloadTimeoutSecs=241\n"
         "FirmwareCheckTimeoutSecs=302\nDASRequestTimeoutSecs=63\nNetworkDefaultTimeoutSecs=33\nNetworkDefaultRetryCount=1\n",
         [home](Statics& s) {
             s.configTimeout = 41, s.configRetries = 2, s.ephemerisDays = 9;
             // GetUserRetries and GetUserRetryGapSecs reach both the Stridely and the MMF request;
             // GetUserTimeoutSecs reaches only Stridely.
             s.stridelyRetries = s.mmfRetries = 6, s.stridelyTimeout = 44, s.stridelyGap = s.mmfGap = 8;
             s.bramble.pollGaps = s.files.pollGaps = {3, 4};
             // The FWSUpload keys reach both upload requests, except the retry count, which only
             // the upload-files request has.
             s.bramble.timeoutSecs = s.files.timeoutSecs = 61, s.files.retryCount = 5;
             s.bramble.recoverRetries = s.files.recoverRetries = 7;
             s.manifestPollGap = 31, s.manifestTimeout = 301, s.manifestRetries = 4, s.manifestReReads = 11;
             s.manifestDownloads = 12, s.resendDelay = 13, s.resendCount = 14, s.activityHome = home;
             s.updateTimeout = 21, s.updateRetries = 22, s.firmwareDownloadTimeout = 241, s.firmwareCheckTimeout = 302;
             s.downloadSaveTimeout = 63, s.networkTimeout = 33, s.networkRetries = 1;
         }},
        {"the golf maps' pair after the manifests' wins",
         "FWSManifestTimeoutSecs=100\nFWSGolfMapTimeoutSecs=200\nFWSManifestRetryNetworkCount=4\nFWSGolfMapRetryNetworkCount=6\n",
         [](Statics& s) {
             s.bramble.pollGaps = s.files.pollGaps = {};
             // The golf-map pair comes after the manifest pair in the file, and its values 200 and
             // 6 are what the manifest service manager keeps.
             s.manifestTimeout = 200, s.manifestRetries = 6;
         }},
        {"the manifests' pair alone", "FWSManifestTimeoutSecs=100\nFWSManifestRetryNetworkCount=4\n",
         [](Statics& s) {
             s.bramble.pollGaps = s.files.pollGaps = {};
             s.manifestTimeout = 100, s.manifestRetries = 4;
         }},
        {"the profile time-out reaches the maker's request only", "GetUserTimeoutSecs=77\n",
         [](Statics& s) {
             s.bramble.pollGaps = s.files.pollGaps = {};
             s.stridelyTimeout = 77;
         }},
        {"the upload retry count reaches the upload-files request only", "FWSUploadRetryCount=9\n",
         [](Statics& s) {
             s.bramble.pollGaps = s.files.pollGaps = {};
             s.files.retryCount = 9;
         }},
        {"texts that are not numbers pass 0, and the setters keep their own rules",
         "EphemerisDays=abc\nGetUserRetries=3x\nNetworkDefaultTimeoutSecs=soon\nNetworkDefaultRetryCount=-2\n"
         "RequestResendCount=-1\nFWSUploadTimeoutSecs=\n",
         [](Statics& s) {
             s.bramble.pollGaps = s.files.pollGaps = {};
             // "abc" and "3x" count as 0. A resend count of -1 ends as 0.
             s.ephemerisDays = 0, s.stridelyRetries = s.mmfRetries = 0, s.resendCount = 0;
             s.networkTimeout = 30, s.networkRetries = 0;  // below 1 s: 30 s; negative retries: none
             // Read when change runs, just before the start, so the expectation is that an empty
             // time-out leaves both upload time-outs as they were.
             s.bramble.timeoutSecs = ExportRequestBramble::getTunables().timeoutSecs;  // below 1 s: the default
             s.files.timeoutSecs = UploadFilesRequest::getTunables().timeoutSecs;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case deletes the previous hidden window, restores the statics and sets the poll
        // gaps back to {7}. It then writes the file before building a new controller, so every
        // case starts from the same statics.
        delete hidden;
        saved.apply();
        ExportRequestBramble::setPollGaps({7});
        UploadFilesRequest::setPollGaps({7});
        writePreferences(c.environment);
        hidden = new QMainWindow();
        controller = new MainWindow(new SupporterManager(), {}, nullptr, hidden);
        // The expectation starts from the statics as they are before the start, so only the keys
        // in this case's file should change them.
        Statics expected = Statics::read();
        c.change(expected);
        startQuietly();
        expectSame(Statics::read(), expected);
    }
    // Left null rather than dangling for the fixture's teardown.
    delete hidden;
    hidden = nullptr;
}

TEST_F(TunablesTest, TheStoreLivesUnderTheConfiguredActivityHome)
{
    const QString home = folders.root.filePath(QStringLiteral("activities"));
    writePreferences("ActivityHomePath=" + home.toUtf8() + "\n");
    startQuietly();
    PendingUploadsStore* store = pendingUploads();
    ASSERT_NE(store, nullptr);
    // The pending-uploads store is made under ActivityHomePath.
    EXPECT_TRUE(store->getStorageDir().startsWith(home)) << store->getStorageDir().toStdString();
}

TEST_F(TunablesTest, NumberListsKeepTheWholeNumbersAndLogEachPart)
{
    // The same list for both keys. 60, -5 and 120 are added, while the empty part, "abc" and 0 are
    // ignored, so negative numbers are kept and zero is dropped.
    writePreferences("FWSUploadPollGaps=60,,abc,0,-5,120\nRetryExportMinGaps=60,,abc,0,-5,120\n");
    LogCapture log;
    startQuietly();
    const QStringList parts = {QStringLiteral("Adding %1 value 60"), QStringLiteral("Ignoring %1 value "),
                               QStringLiteral("Ignoring %1 value abc"), QStringLiteral("Ignoring %1 value 0"),
                               QStringLiteral("Adding %1 value -5"), QStringLiteral("Adding %1 value 120")};
    QStringList expected;
    // The log shows FWSUploadPollGaps read twice, then RetryExportMinGaps, each time with every
    // part.
    for (const char* key : {"FWSUploadPollGaps", "FWSUploadPollGaps", "RetryExportMinGaps"})
    {
        for (const QString& part : parts)
            expected << part.arg(QLatin1String(key));
    }
    EXPECT_EQ(listLines(log), expected);
    // The kept numbers reach both upload requests' poll gaps and the retry exporter's gaps.
    const QVector<int> numbers = {60, -5, 120};
    EXPECT_EQ(ExportRequestBramble::getTunables().pollGaps, numbers);
    EXPECT_EQ(UploadFilesRequest::getTunables().pollGaps, numbers);
    auto* exporter = controller->findChild<RetryExporter*>();
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->getGaps(), numbers.toList());
    // The retry exporter's directory is the retry directory for an empty string.
    EXPECT_EQ(exporter->getDir(), ExportHelper::getRetryDir(QString()));
}

TEST_F(TunablesTest, ARetryListWithoutAUsableNumberMeansNoRetryExporter)
{
    // Both parts are ignored, which leaves no usable gap, so the start makes no RetryExporter and
    // logs that retries are disabled.
    writePreferences("RetryExportMinGaps=0,none\n");
    LogCapture log;
    startQuietly();
    EXPECT_EQ(controller->findChild<RetryExporter*>(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::Start"), QStringLiteral("No RetryExportMinGaps values => disable retries")));
    // An absent list logs no part at all.
    EXPECT_EQ(listLines(log), QStringList({QStringLiteral("Ignoring RetryExportMinGaps value 0"),
                                           QStringLiteral("Ignoring RetryExportMinGaps value none")}));
}

TEST_F(TunablesTest, ARestartAppliesTheKeysAgainButTheDebugLevelOnlyOnce)
{
    writePreferences("ConfigurationServiceTimeoutSecs=41\nEphemerisDays=9\nNetworkDefaultRetryCount=2\nDebugLevel=2\n"
                     "PingHost=localhost\n");
    LogCapture log;
    startQuietly();
    EXPECT_EQ(ConfigService::getTimeoutSeconds(), 41);
    EXPECT_EQ(ConfigService::getEphemerisDays(), 9);
    // The ping host is looked up once at the first start; the second file has no PingHost.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::Start")).filter(QStringLiteral("Look up ping host: localhost")).size(), 1);

    writePreferences("ConfigurationServiceTimeoutSecs=42\nEphemerisDays=10\nNetworkDefaultRetryCount=3\nDebugLevel=3\n");
    // The restart reads the changed file: 42, 10 and 3 take effect.
    controller->onRestartApplication();
    EXPECT_EQ(ConfigService::getTimeoutSeconds(), 42);
    EXPECT_EQ(ConfigService::getEphemerisDays(), 10);
    EXPECT_EQ(INetworkRequest::getRetryCountDefault(), 3);
    // Only one "Enter {" line across both starts, so the restart does not apply DebugLevel=3 to
    // the Tether.
    EXPECT_EQ(log.texts(QStringLiteral("Tether::onDebugLevel")).filter(QStringLiteral("Enter {")).size(), 1);
    // Absent from the file now: the value in force stays.
    writePreferences("");
    controller->onRestartApplication();
    EXPECT_EQ(ConfigService::getEphemerisDays(), 10);
}

// applyNumber logs a line for each value that is not a number. "abc" and the empty value are
// named; "12" is not.
TEST_F(TunablesTest, ANumberThatIsNotOneIsNamedInTheLog)
{
    LogCapture log;
    writePreferences("EphemerisDays=abc\nGetUserRetries=12\nFWSUploadTimeoutSecs=\n");
    startQuietly();
    const QStringList warned = log.texts(QStringLiteral("MainWindow::applyNumber"));
    EXPECT_EQ(warned, QStringList({QStringLiteral("prefs.ini [Environment] EphemerisDays is not a number: counts as 0"),
                                   QStringLiteral(
                                       "prefs.ini [Environment] FWSUploadTimeoutSecs is not a number: counts as 0")}));
}
