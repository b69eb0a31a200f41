#pragma once

// A watch window on the shell's shared objects, as the tray controller makes one, for the tests of
// the window's parts.
#include "ShellFolders.h"
#include "WatchMainWindow.h"
#include "WatchWindow/WatchAccount.h"
#include "WatchWindow/WatchErrorReports.h"
#include "WatchWindow/WatchFileRoad.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "OstrelUI/MessageDialog.h"
#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/ITarrowExporter.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/QueuedUploader.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/Tether.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QThread>

#include <gtest/gtest.h>

namespace
{
const SessionID WATCH(L"MUID-WINDOW-1");

class WatchWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.useInThisProcess();
        // Exports, retry copies and unprocessed activities go to the test's home, not the user's.
        ExportHelper::setHomePath(folders.home());
        tether = new Tether(nullptr, QString());
        store = new PendingUploadsStore(folders.root.filePath(QStringLiteral("uploads")));
        uploader = new Uploader(store, nullptr);
    }

    void TearDown() override
    {
        closeWindow();
        delete uploader;
        delete store;
        delete tether;
        // Deliver what the watch sessions posted while winding down.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExportHelper::setHomePath(QString());
    }

    // The uploaders are the shell's kind unless the test hands in its own.
    WatchMainWindow* makeWindow(ManifestUploader* aManifestUploader = nullptr,
                                CourseSummaryUploader* aCourseUploader = nullptr)
    {
        exporter = new QueuedTarrowExporter();
        manifestUploader = aManifestUploader ? aManifestUploader : new ManifestUploader(watchId, tether);
        courseUploader = aCourseUploader ? aCourseUploader : new CourseSummaryUploader(watchId, nullptr);
        window = new WatchMainWindow(watchId, exporter, manifestUploader, courseUploader, store, uploader, &storage, tether);
        exporterThread = exporter->thread();
        return window;
    }

    void closeWindow()
    {
        delete window;
        window = nullptr;
        EXPECT_TRUE(waitFor([this]() { return exporterThread.isNull(); }));  // it winds down by itself
    }

    // Asked of a closed window, it fails the test rather than reading through a null pointer.
    template <typename T> T* child(const char* aName) const
    {
        if (window == nullptr)
        {
            ADD_FAILURE() << "no open window to find " << aName << " in";
            return nullptr;
        }
        return window->findChild<T*>(QLatin1String(aName));
    }

    // The watch of the windows the test makes.
    SessionID watchId = WATCH;
    ShellFolders folders;
    DeviceStorageMapping storage;
    Tether* tether = nullptr;
    PendingUploadsStore* store = nullptr;
    Uploader* uploader = nullptr;
    QueuedTarrowExporter* exporter = nullptr;
    ManifestUploader* manifestUploader = nullptr;
    CourseSummaryUploader* courseUploader = nullptr;
    QPointer<QThread> exporterThread;
    WatchMainWindow* window = nullptr;
};

// The product number as the watch reports it: little-endian hexadecimal.
QString productIdText(unsigned aValue)
{
    return QString::asprintf("0x%02x%02x%02x%02x", aValue & 0xffu, (aValue >> 8) & 0xffu, (aValue >> 16) & 0xffu,
                             (aValue >> 24) & 0xffu);
}

// Product numbers: 2002 keeps a clock the program sets, 2001 has music and mass storage, 2011 is
// for golf, 1000 has no clock of ours.
const unsigned PLAIN_WATCH = 2002;
const unsigned MUSIC_WATCH = 2001;
const unsigned GOLF_WATCH = 2011;
const unsigned OLD_WATCH = 1000;

[[maybe_unused]] FitnessDeviceInfo deviceOf(unsigned aProduct, bool aRecovery = false, unsigned aIntVol = 0, unsigned aExtVol = 0)
{
    FitnessDeviceInfo device(WATCH.getUniqueWString());
    device.setProductId(productIdText(aProduct).toStdString());
    device.setSwVersion("4.5.6");
    device.setInRecoveryMode(aRecovery);
    device.setIntVolStatus(aIntVol);
    device.setExtVolStatus(aExtVol);
    return device;
}

QByteArray configDocument(const QByteArray& aEnvironment = "prod", const QByteArray& aProgram = "release",
                          const QByteArray& aExtraValues = QByteArray())
{
    return "{\"environment\": \"" + aEnvironment + "\", \"program\": \"" + aProgram
           + "\", \"services\": {\"tarrow_error_info\": \"http://127.0.0.1:9/errors/\"},"
             " \"values\": {\"env\": \"env-7\"" + aExtraValues + "}}";
}

// A watch that joined Stridely, with its configuration address.
[[maybe_unused]] PreferenceData joinedPreferences(const QString& aConfigUrl)
{
    PreferenceData data;
    data.watchName = QStringLiteral("Blue watch");
    data.stridelyEnabled = true;
    data.configUrl = aConfigUrl;
    return data;
}
}

// The window's own state, and its helpers' through their interfaces, set and read by the tests.
class WatchWindowProbe
{
public:
    explicit WatchWindowProbe(WatchMainWindow* aWindow) : w(aWindow) {}
    void setMode(int aMode) { w->iWatch.mode = aMode; }
    void setFirmwareInfo(bool aConfigRead, bool aUpdateAvailable)
    {
        FirmwareChecker::FirmwareUpdateInfo info = firmware().info();
        info.configRead = aConfigRead;
        info.updateAvailable = aUpdateAvailable;
        firmware().setInfo(info);
    }
    void setGolf(bool aUpdate, bool aFixMaps, bool aPayloadsReceived, bool aReRead)
    {
        WatchGolfWork::State& state = golf().state();
        state.golfUpdate = aUpdate;
        state.fixMaps = aFixMaps;
        state.payloadsReceived = aPayloadsReceived;
        state.reReadCourseSummary = aReRead;
    }
    void addGolfMapFile() { golf().state().mapFiles.append({QStringLiteral("0x00b00005"), QByteArray("course")}); }
    // Through the window's own calls: the activities and the step files of the watch's listing.
    void setTransfers(int aActivities, int aStepFiles)
    {
        w->SetActivityCount(aActivities);
        w->SetStepFileCount(aStepFiles);
    }
    void setUserProfile(const UserProfile& aProfile) { w->iUserProfile = aProfile; }
    bool payloadsReceived() const { return golf().state().payloadsReceived; }
    bool reReadCourseSummary() const { return golf().state().reReadCourseSummary; }
    bool restartRequired() const { return w->iRestartRequired; }
    bool usageDataSent() const { return w->iUsageDataSent; }
    QTimer* batteryTimer() const { return w->iBatteryTimer; }
    QTimer* spinnerTimer() const { return w->iSpinnerTimer; }
    ConfigService* configService() const { return w->iWatch.configService; }
    QueuedUploader* queuedUploader() const { return w->findChild<QueuedUploader*>(); }

    // The file road's counts.
    int activitiesLeft() const { return road().activitiesLeft(); }
    int activityTotal() const { return road().activityTotal(); }
    int activityErrors() const { return road().activityErrors(); }
    int uploadResultsProcessed() const { return road().uploadResultsProcessed(); }
    int stepFilesReceived() const { return road().stepFilesReceived(); }
    int openUploadRequests() const { return road().openUploads(); }
    // Null gives the results back to the watch's exporter.
    void setLastResults(ITarrowExporter* aResults)
    {
        road().setLastResults(aResults ? aResults : static_cast<ITarrowExporter*>(w->iExporter));
    }
    // The firmware flow's and the error reports' state.
    bool factoryReset() const { return firmware().factoryReset(); }
    void setFactoryReset(bool aOn) { firmware().setFactoryReset(aOn); }
    const FirmwareChecker::FirmwareUpdateInfo& firmwareInfo() const { return firmware().info(); }
    int lastFirmwareErrorType() const { return firmware().lastErrorType(); }
    bool anonymousReportsStopped() const { return w->findChild<WatchErrorReports*>()->anonymousReportsStopped(); }
    void setGolfUpdate(bool aOn) { golf().state().golfUpdate = aOn; }
    // The window's own.
    bool hasPreferences() const { return w->iWatch.preferences != nullptr; }
    Preferences* preferences() const { return w->iWatch.preferences; }
    void setRecovery(bool aOn) { w->iWatch.recoveryMode = aOn; }
    void setDevice(const FitnessDeviceInfo& aDevice) { w->iWatch.device = aDevice; }
    // The window starts it for watches with music; the tests start it where they need it.
    void startMusicThread() { w->iMusicThread->start(); }
    bool musicThreadRunning() const { return w->iMusicThread && w->iMusicThread->isRunning(); }
    MessageDialog* uploadErrorDialog() const { return w->iUploadErrorDialog; }
    // The join request the window holds; null while none runs.
    JoinStridelyRequest* joinRequest() const { return w->findChild<WatchAccount*>()->joinRequest(); }

private:
    // The helpers are the window's children: no friendship needed to find them.
    WatchFileRoad& road() const { return *w->findChild<WatchFileRoad*>(); }
    WatchFirmwareFlow& firmware() const { return *w->findChild<WatchFirmwareFlow*>(); }
    WatchGolfWork& golf() const { return *w->findChild<WatchGolfWork*>(); }

    WatchMainWindow* w;
};

namespace
{
// A window whose watch is configured by a configuration service on this computer. The settings
// file names that service as the default address and holds the force commands.
class WatchWindowOnServer : public WatchWindowTest
{
protected:
    void SetUp() override
    {
        WatchWindowTest::SetUp();
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        ConfigService::setTimeoutSeconds(2);
        ConfigService::setNumNetworkRetries(0);
        server.setDefaultReply(LocalHttpServer::Reply::json(configDocument()));
        useSettings({});
    }

    void TearDown() override
    {
        WatchWindowTest::TearDown();
        SystemConfig::SetForceCommands({});
        SystemConfig::SetDefaultConfigUrl(QString());
        ConfigService::setTimeoutSeconds(30);
        ConfigService::setNumNetworkRetries(3);
    }

    QString defaultUrl() const { return server.url(QStringLiteral("/config")); }

    // The settings file as the program reads it at start.
    void useSettings(const QStringList& aForceCommands)
    {
        QByteArray text = "[System]\nDefaultConfigUrl=" + defaultUrl().toUtf8() + "\n[Force]\n";
        for (const QString& command : aForceCommands)
            text += command.toUtf8() + "=true\n";
        folders.write(QStringLiteral("StridelyDesk.ini"), text);
        SystemConfig::SetForceCommands({});
        ASSERT_TRUE(SystemConfig::LoadSettings());
    }

    int configReplies() const { return log.texts(QStringLiteral("WatchMainWindow::onConfigServiceReply")).filter(QStringLiteral("Config service result")).size(); }

    // The shell's road: recovery flag, device, preferences file; then the configuration's answer.
    bool configure(const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences)
    {
        if (!window)
            makeWindow();
        const int before = configReplies();
        window->watchConnected(aDevice.inRecoveryMode());
        window->setDeviceInfo(aDevice);
        window->onUpdatedUserPrefs(watchId, streamPreferenceData(aPreferences));
        return waitFor([&]() { return configReplies() > before; });
    }

    int page() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }

    LocalHttpServer server;
    LogCapture log;
};
}
