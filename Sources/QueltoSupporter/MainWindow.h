#pragma once

#include "ControllerWatches.h"
#include "RoundDialog.h"

#include "Portwatch/DeviceDetails.h"
#include "Stowage/NamedDevice.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"

#include <QDate>
#include <QHostInfo>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVector>

#include <cstddef>
#include <initializer_list>
#include <optional>

class AppNotifier;
class ApplicationFirstUseDialog;
class ConfigService;
class CrashLogBundler;
class DeviceNav;
class DeviceStorageMapping;
class DialogFirstUseWatch;
class Drivewatch;
class GetProgressTimer;
class LicensesViewerDialog;
class ManifestDownloadCache;
class Netwatch;
class PendingUploadsStore;
class Portwatch;
class QAction;
class QMenu;
class QThread;
class QTranslator;
class RegistryCleanupDialog;
class RetryExporter;
class RetryUploader;
class Stowage;
class SubmitCrashDialog;
class SupporterManager;
class SystemTestDialog;
class TarrowUpdateHandler;
class TarrowUpdateUI;
class Tether;
class Uploader;
class WatchMainWindow;

namespace Ui
{
class MainWindow;
}

// The tray controller: the program's small dialog and the owner and switchboard of everything
// else. It makes the libraries' objects and nearly every connection between them, as tables of
// rows with their ids (C1..C64 at start, W1..W20 and F1..F6 for a watch's windows, U1 for the
// update window, P1..P3 for the preferences dialog, D1 for the crash-report uploader). What it
// keeps of each watch lies in two records (ControllerWatches.h): a connected watch's, erased when
// it leaves, and what outlives its session. Its work lies in one source file per job, each naming
// the operations it holds:
//   MainWindow.cpp          construction, Start and its connections, Stop, exits, native events
//   MainWindowTunables.cpp  the tunables of prefs.ini and the upload objects made among them
//   MainWindowWatches.cpp   watch arrival, the choice of window and its connections, departure
//   MainWindowFiles.cpp     a watch's files, errors, hand-overs, reset, reboot and web pages
//   MainWindowTray.cpp      the tray icon and menu, the transfer progress
//   MainWindowServices.cpp  the configuration service, internet reachability, the program update
//   MainWindowRetries.cpp   retry uploaders, the watches' preferences, stored activities again
//   MainWindowDialogs.cpp   the shell's own dialogs: crash reports, the registry clean-up, the
//                           preferences as the current dialog, its links, the interface language
class MainWindow : public RoundDialog
{
    Q_OBJECT
    // Tests reach the controller's own members and its watch records.
    friend struct MainWindowTestAccess;

public:
    // The tray's images; every change of the icon goes through SetTrayIconImage.
    inline static const QString TRAY_TRANSFER = QStringLiteral(":/resources/SystemTray/TRAY_ICO_TRANSFER_01.png");
    inline static const QString TRAY_IDLE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_idle.png");
    inline static const QString TRAY_OFFLINE = QStringLiteral(":/resources/SystemTray/TRAY_ICO_noconnet.png");
    inline static const QString TRAY_ALERT = QStringLiteral(":/resources/SystemTray/TRAY_ICO_alert.png");

    MainWindow(SupporterManager* supporterManager, QList<QTranslator*> translators, CrashLogBundler* crashLogBundler,
               QWidget* parent);
    ~MainWindow() override;

    void Start();
    void Stop();
    // While offline only the offline image is taken; without a tray icon only the log line.
    void SetTrayIconImage(const QString& resourcePath);
    void CreateAppNotifier();
    void SleepSignal();
    void WakeSignal();
    // The taskbar's rectangle and edge (0 bottom, 1 left, 2 right, 3 top); a null rectangle and -1
    // where there is no taskbar to ask.
    static void getTaskbarPosition(QRect& rect, int& edge);
    // The tray menu's status entry; an empty text removes it.
    void setSysTrayStatus(const QString& text);
    // Reads a comma-separated list of whole numbers from prefs.ini; 0 and what is not a number
    // are left out (and logged).
    QVector<int> readPreferencesNumberList(const QString& section, const QString& key) const;
    // Asks the application's configuration service; the answer comes to onConfigServiceReply.
    void contactConfigService(const QString& url);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void setTimeOnWatch(const SessionID& aID, uint aUtc, uint aOffset);
    void setProfileInfo(const SessionID& aID, uint aHeight, uint aWeight, QDate& aBirth, bool aMale);
    void setAutoQuickFix(const SessionID& aID, bool aOn);
    void StartFWUpdate(const SessionID& aID);
    void SetGoogleEarth(const SessionID& aID, bool aOn);
    void SetRunKeeper(const SessionID& aID, bool aOn);
    void SetMapMyFitness(const SessionID& aID, bool aOn);
    void SetWatchName(const SessionID& aID, const QString& aName, bool isFirstUse);
    void SetUserProfile(const SessionID& aID, const UserProfile& aProfile);
    void ReadContents(const SessionID& aID);
    void ResetWatchSettings(const SessionID& aID);
    void reprocessFile(const SessionID& aID, const QString& aFileID, const QString& aFilename);
    void reprocessFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aContents);
    void deviceRemoved(const DeviceDetails& aDevice);

public slots:
    void onStart();
    void onMessageReceived(const QString& aMessage);
    void onConfigServiceReply(bool aOk);
    void onConfigServiceUploadError(const QString& aError);
    void onTarrowUpdateRequired(ConfigService* aConfigService);
    void onTarrowUpdateDownloaded();
    void onTarrowUpdateDownloadFailed(const QString& aError);
    void onTarrowNotCompatible(const QString& aMinimum);
    void onTarrowCompatible();
    void onInstallTarrowUpdate();
    void onReadManifest(const SessionID& aID);
    void onManifestProcessed(const SessionID& aID, bool aOk);
    void onReadCourseSummary(const SessionID& aID);
    void onCourseSummaryProcessed(const SessionID& aID, bool aOk);
    void onReloadWorkout(const QString& aFilename);
    void onReprocessFile(const SessionID& aID, const QString& aFileID, const QString& aFilename);
    void iconActivated(QSystemTrayIcon::ActivationReason aReason);
    void onEditPreferences();
    void onCloseDialog();
    void onClosePreferencesDialog();
    void onPreferencesLinkClicked(const QString& aLink);
    void onGoodbyeExitApplication();
    void onCloseDialogDoubleClick();
    void onFlashPortTestDone(ushort aResult);
    void onStorePreferences();
    void onLocaleReady();
    void onExitApplication();
    void onLinkClicked(const QString& aLink);
    void onDeviceClicked(const NamedDevice& aDevice);
    void onRestartApplication();
    void onStartMainDialog();
    void onUnhide();
    void onGotPingHost(const QHostInfo& aInfo);
    void onInternetConnectionStatus(int aStatus);
    void onOnlineStateChanged(bool aOnline);
    void onSessionCreated(const SessionID& aID);
    void onSessionConnected(const SessionID& aID);
    void onSessionFilesListed(const SessionID& aID, const QVector<FitnessFile>& aFiles);
    void onSessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo);
    void onSessionDisconnected(const SessionID& aID);
    void onSessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onSessionFilesRead(const SessionID& aID);
    void onSessionWroteFile(const SessionID& aID, const QString& aFileID);
    void onSessionDeletedFile(const SessionID& aID, const QString& aFileID);
    void onSessionEphemerisUpdated(const SessionID& aID);
    void onSessionSettings(const SessionID& aID, const SessionSettings& aSettings);
    void onSessionError(const SessionError& aError);
    void onSessionStartedJobs(const SessionID& aID, size_t aTotal);
    void onSessionJobsProgress(const SessionID& aID, size_t aDone, size_t aTotal);
    void onSessionFinishedJobs(const SessionID& aID, size_t aTotal);
    void onSetCharging(const SessionID& aID);
    void onWatchResetComplete(const SessionID& aID);
    void onSetExportingActivities(const SessionID& aID);
    void onUpdatePrefsData(const SessionID& aID, const QByteArray& aPrefsFile);
    void onErrorReport(const QString& aMUID, int aType, const QString& aDetails);
    void onWatchConfigured(const SessionID& aID, const ConfigService* aConfigService);
    void onDragAndDrop();
    void onMemoryCleanup();
    void onShowWebPage(const QString& aUrl);
    void onNewActivityAvailable(const SessionID& aID, const QByteArray& aBytes);
    void onManifestAvailable(const SessionID& aID, const QByteArray& aBytes);
    void onCourseSummaryAvailable(const SessionID& aID, const QByteArray& aBytes);
    void onSetUserProfile(const UserProfile& aProfile);
    void onFirstUseComplete(const SessionID& aID, bool didQuit);
    void onFirstUseClosed(const SessionID& aID);
    void onResetWatchSettings(const SessionID& aID);
    void onCancelCleanup();
    void onRegistryCleanup();
    void onHandleWatchSettings(const SessionID& aID, const SessionSettings& aSettings);
    void onUpdatedUserProfile(const SessionID& aID, const UserProfile& aProfile);
    void onActivitiesExported(const SessionID& aID);
    void onExitClient();
    void onShowSettings();
    void onShowActivitiesDir();
    void onDeviceListChanged(const QList<NamedDevice>& aDevices);
    void onMenuDeviceSelected();
    void onUpdatingWatchFirmware(const SessionID& aID);
    void onSubmitCrashReports(QList<QString> aFiles);
    void onCancelSubmitCrashReports(QList<QString> aFiles);
    void onMinidumpUploadFinished(QList<QString> aFiles);
    void onUpdateRetryExporterPrefsData(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onMacDockUpdateTimer();
    void StartMacDockUpdateTimer();
    void onRebootFitnessDevice(const SessionID& aID);
    void onPreserveConfigUrl(const SessionID& aID, const QString& aUrl);
    void onFtuConfigServiceReply(bool aOk);
    void onFtuConfigServiceUploadError(const QString& aError);
    void onUploaderProgress(const SessionID& aID, const QString& aFileID);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    // One row of a connection table; a row that cannot be made is logged with its id (a unique
    // row that is already there is no failure).
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    static void link(const char* row, Sender* sender, Signal signal, Receiver* receiver, Slot slot,
                     Qt::ConnectionType type = Qt::AutoConnection)
    {
        if (!QObject::connect(sender, signal, receiver, slot, type) && type != Qt::UniqueConnection)
            linkFailed(row);
    }
    static void linkFailed(const char* row);
    static QString muidOf(const SessionID& aID);
    // A watch's window to the front, when it has one.
    static void bringForward(QWidget* window);

    // The record of a connected watch; null when the controller knows no such session.
    ConnectedWatch* connected(const SessionID& aID);
    const ConnectedWatch* connected(const SessionID& aID) const;
    WatchMainWindow* windowOf(const SessionID& aID) const;
    bool inState(const SessionID& aID, WatchState aState) const;

    // The current dialog (the preferences) closed and released without a word from it: its
    // connections go first. With none, only a trace.
    void CloseAndDeleteDialog();
    // Closes the current dialog and makes this one current; a round dialog is placed by the tray icon.
    void ShowDialogAndFixGeometry(QWidget* aDialog);
    // What the crash-report dialog's "View Report" adds to a dump's path for its text version.
    static constexpr const char* CRASH_TEXT_SUFFIX = ".txt";
    // Removes the listed report files of the dump folder and each one's text version.
    void deleteCrashReports(const QList<QString>& aFiles);
    // The crash-report dialog released once answered: a run offers its reports once.
    void releaseCrashDialog();
    // The interface language that the controller's starts saw last, for the whole process (a
    // restart of the services keeps it); empty until the first start.
    static std::optional<QString>& rememberedLocale();
    void createRetryUploaders();
    // The watch's retry uploader, made once the configuration is known, handed to its window.
    void checkCreateRetryUploader(const SessionID& aID);
    // Chooses, makes and wires the watch's window from its device information.
    void updateWatchWindow(const SessionID& aID);
    WatchMainWindow* makeWatchWindow(const SessionID& aID);
    // The configuration service of a first-use watch's wizard; false while a preserved address
    // of its own is still being asked (the reply comes to onFtuConfigServiceReply).
    bool chooseFirstUseConfigService(const SessionID& aID, const FitnessDeviceInfo& aInfo, ConfigService*& aService);
    void openFirstUseWindow(const SessionID& aID, const FitnessDeviceInfo& aInfo, ConfigService* aService);
    // Rows W1 to W20: the window, its transfer clock, the session manager, the hub and the controller.
    void linkWatchWindow(WatchMainWindow* aWindow, GetProgressTimer* aTimer);
    void closeFirstUseWindow(const SessionID& aID);
    void closeWatchMainWindow(const SessionID& aID);
    // A processed manifest or course summary ends the transfer unless the jobs still run.
    void finishTransferAfterUpload(const char* aWhere, const SessionID& aID, bool aOk, bool aWhileExporting, int aEndMs);
    // Shows a downloaded program update once no watch is busy (states 0, 1 and 4), closing the
    // watches' windows; with the force command "UPDATE-TARROW" it installs without asking.
    void HandleStridelyUpdate();
    void CreateTrayIcon();
    void CreateTrayIconMenu();
    QList<NamedDevice> devices() const;
    void HandleUILanguageChange();
    // The pending-uploads store, the uploader and, once per run, the sweep of the left-over
    // temporaries of the export folders on a thread of its own.
    void createUploadObjects();
    // The tunables that every start reads, from "EphemerisDays" to "NetworkDefaultRetryCount", in
    // their order; the upload objects are made between them (see there).
    void applyTunables();
    // A present Environment key's number to each setter (a text that is not a number gives 0);
    // an absent key leaves the setters' defaults.
    static void applyNumber(const char* key, std::initializer_list<void (*)(int)> setters);
    // Makes the internet detector for the known ping host, replacing one that exists.
    void createNetwatch();
    // Looks the ping host up; the answer makes the detector (onGotPingHost).
    void lookUpPingHost();
    // A whole number of milliseconds from the Environment section, else the fallback.
    static int readMilliseconds(const QString& key, int fallback);
    void stopAndExit();
    // Rows C14 to C24, C29 to C46 and C48 to C62 of Start.
    void linkHub();
    void linkSessionManagerAndHub();
    void linkSessionManager();
    void readCommandLine();

    Ui::MainWindow* iUi;
    QSystemTrayIcon* iTrayIcon = nullptr;
    QWidget* iCurrentDialog = nullptr;
    Portwatch* iPortwatch = nullptr;
    Netwatch* iNetwatch = nullptr;
    Drivewatch* iDrivewatch = nullptr;
    DeviceStorageMapping* iDeviceStorageMapping = nullptr;
    QString iPingHost;
    Tether* iTether = nullptr;
    Stowage* iStowage = nullptr;
    SupporterManager* iSupporterManager;
    QList<QTranslator*> iTranslators;
    AppNotifier* iAppNotifier = nullptr;
    RetryExporter* iRetryExporter = nullptr;
    bool iExiting = false;
    // One record per connected watch: a watch that leaves is one erase.
    QMap<SessionID, ConnectedWatch> iWatches;
    // What outlives a watch's session, for the whole run.
    QMap<SessionID, KeptWatch> iKeptWatches;
    int iSessionCount = 0;
    DeviceNav* iDeviceNav;
    bool iRegistryCheckEnabled = true;
    RegistryCleanupDialog* iRegistryCleanupDialog = nullptr;
    CrashLogBundler* iCrashLogBundler;
    SubmitCrashDialog* iSubmitCrashDialog = nullptr;
    LicensesViewerDialog* iLicensesViewerDialog = nullptr;
    SystemTestDialog* iSystemTestDialog = nullptr;
    ApplicationFirstUseDialog* iApplicationFirstUseDialog = nullptr;
    TarrowUpdateUI* iTarrowUpdateUI = nullptr;
    QMenu* iTrayMenu = nullptr;
    QAction* iExitAction = nullptr;
    QAction* iSettingsAction = nullptr;
    QAction* iActivitiesAction = nullptr;
    QAction* iDeviceTitleAction = nullptr;
    ConfigService* iConfigService = nullptr;
    ManifestDownloadCache* iManifestDownloadCache = nullptr;
    PendingUploadsStore* iPendingUploadsStore = nullptr;
    QPointer<QThread> iPendingUploadsThread;
    // Runs ExportHelper::removeLeftoverTemporaries; asked to stop and waited for on exit.
    QPointer<QThread> iLeftoverSweep;
    Uploader* iUploader = nullptr;
    bool iWaitForWatch = false;
    // Set for good once a program update is downloaded.
    bool iUpdateDownloaded = false;
    // The box that ends the program for a version too old is open.
    bool iVersionIssueShown = false;
    TarrowUpdateHandler* iTarrowUpdateHandler = nullptr;
    QMap<QAction*, NamedDevice> iDeviceNames;
    bool iConfigReplied = false;
    bool iOnline = true;
};
