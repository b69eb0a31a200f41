#pragma once

#include "Stowage/UserProfile.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowExport/QueuedUploader.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/FirmwareChecker.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class ConfigService;
class DeregistrationHandler;
class DeviceStorageMapping;
class FirmwareUpdater;
class GolfPayloadsHandler;
class JoinStridelyRequest;
class ITarrowExporter;
class KeptActivities;
class ManifestUploader;
class MessageDialog;
class MusicManager;
class PendingUploadsStore;
class Preferences;
class QEvent;
class QInputDialog;
class QMovie;
class QThread;
class QTimer;
class QueuedTarrowExporter;
class RetryUploader;
class TarrowExporterItem;
class Tether;
class UploadFilesRequest;

namespace Ui
{
class WatchMainWindow;
}

// The status page shown in the window's status stack; the order is the stack's.
enum WatchWindowPage
{
    page_null = 0,
    page_getting_config,
    page_transferring,
    page_ready,
    page_ready_2,
    page_prepare_golf,
    page_fix_maps,
    page_fix_course_index,
    page_update,
    page_criticalUpdate,
    page_rebooting,
    page_networkIssue,
    page_configIssue,
    page_configFatal,
    page_configUnavailable,
    page_stridelyIssue,
    page_watchError,
    page_recovery,
    page_volBroken,
    page_intVolFormat,
    page_extVolFormat,
    page_tryReboot,
    page_stridelyNotRegistered
};

// What the window is busy with; it decides which later requests it refuses.
enum WatchWindowMode
{
    INITIAL = 0,
    CHARGING = 3,
    UPDATING = 4,
    EXPORTING = 6,
    TIMEDOUT = 7,
    PROBLEM = 8,
    NOTREGISTERED = 9
};

// The window of one connected watch in normal use: status pages, the watch's settings, its
// exports and its online services. It owns the watch's exporter (on a thread of its own), its
// manifest and course-summary uploaders and a music manager (on a thread started only for a
// watch with music); the store, the uploader, the storage mapping and the session manager are
// the shell's and only borrowed.
class WatchMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    WatchMainWindow(const SessionID& aID, QueuedTarrowExporter* aExporter, ManifestUploader* aManifestUploader,
                    CourseSummaryUploader* aCourseSummaryUploader, PendingUploadsStore* aStore, Uploader* aUploader,
                    DeviceStorageMapping* aStorageMapping, Tether* aTether, QWidget* parent = nullptr);
    ~WatchMainWindow() override;

    void setUserName(QString aName);
    void setStatusText(QString aText);
    void releasePreferences();
    void DisableApp();
    void EnableApp();
    void setSettingsButtonsEnabled(bool aEnabled);
    void showAccountState(int aState);

    // The watch's configuration: the shell hands over the recovery flag, the device description
    // and the retry uploader; the preferences file and the configuration service's reply follow.
    void watchConnected(bool isRecoveryMode);
    void setDeviceInfo(const FitnessDeviceInfo& aInfo);
    void WaitingOnConfig();
    void setRetryUploader(RetryUploader* aRetryUploader);

    // Status pages and modes.
    void setPage(int aPage);
    bool isIdle() const;
    int mode() const;
    void SetRestartRequired();
    void setToStridelyProblemMode();
    void setToCourseIndexProblem();
    void setWatchTimedout();
    void setToNetworkProblemMode(QString aReason);
    void setToConfigProblemMode(const ConfigService* aService);
    void setToChargingMode();
    void setToExportingMode();

    // Sizes and the settings panel.
    void minimizeWindow();
    void maximizeWindow();
    void ChooseStartTab();
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

    // Transfer progress.
    void setProgressBar(unsigned aDone, unsigned aTotal);
    bool isManifestUploadActive() const;
    bool isCourseSummaryUploadActive() const;

    // Texts of the problem pages.
    static QString makeLinkHtml(const QString& aLink, const QString& aText);
    QString configUnavailableResolutionText(int aRetrySecs) const;
    QString getMoreHelpLink(int aErrorType) const;

    // Golf, music and reset operations that the configuration and the modes call.
    void ConfigureGolfUI();
    void setGolfLinks();
    void ConfigureMusicUI();
    void startWatchReset();

    // The export list: one row per exporter type, switched on or off in the preferences.
    void addExportItem(int aExporterType);
    void UpdateExporterOnWatch(int aExporterType, bool aEnable);

    // The watch's music manager (on its own thread once the watch has music).
    MusicManager* musicManager() const;

    void WriteUserPreferences();
    void updateRetryUploaderDevice();
    void RetrieveMMFSettings();

    // The tray controller's manifest and course-summary hand-overs.
    void HandleManifestUpload(QByteArray aBytes);
    void HandleCourseSummaryUpload(QByteArray aBytes);

signals:
    void watchConfigured(const SessionID& aID, const ConfigService* aConfigService);
    void sendAnonymousData(QString aUploadName, QByteArray aContent);
    void exportWorkout(const PreferenceData aPreferences, const QByteArray& aActivity, const QString& aName);
    void ResetWatchSettings(SessionID aID);
    void updatingWatchFirmware(SessionID aID);
    void getWatchSettings(SessionID aID, SessionSettings aSettings);
    void setTimeOnWatch(SessionID aID, uint aUtcSecs, uint aOffsetSecs);
    void showWebPage(QString aUrl);
    void activityProcessingComplete(SessionID aID);
    void saveStridelyProfile(SessionID aID, UserProfile aProfile);
    void uploadManifest(const ConfigService* aConfigService, const Preferences* aPrefs, const QByteArray& aBytes);
    void readManifest(SessionID aID);
    void manifestProcessed(SessionID aID, bool aOk);
    void uploadCourseSummary(const ConfigService* aConfigService, const Preferences* aPrefs, const QByteArray& aBytes);
    void readCourseSummary(SessionID aID);
    void courseSummaryProcessed(SessionID aID, bool aOk);
    void writePreferences(SessionID aID, QString aFileId, QByteArray aBytes);
    void ejectMusicStorage();
    void formatMassStorage();
    void preserveConfigUrl(SessionID aID, QString aUrl);
    void WatchWindowState(SessionID aID, int aState);

public slots:
    // The watch's configuration.
    void onUpdatedUserPrefs(SessionID aID, QByteArray aPrefsFile);
    void onConfigServiceReply(bool aOk);
    void onConfigServiceUploadError(QString aError);
    void onUsageDataSent(int aResult);
    void onPopulateExportersSent(int aResult);
    // Status pages.
    void onRotateWatchSpinner();
    void onUploaderProgress(QString aFileId);
    // Settings panel, battery and clock.
    void onExpandCollapseSettings();
    void onHandleWatchSettings(SessionID aID, SessionSettings aSettings);
    void onGetBatteryInfo();
    void onTimePCSyncMode(bool aChecked);
    void onTimeManualSyncMode(bool aChecked);
    // Error reports.
    void onErrorReport(int aErrorType, QString aDetails);
    // Activity results.
    void onActivityProcessingComplete();
    void onSkipWorkouts(SessionID aID, int aCount);
    void onErrorProcessingActivity(QString name, QString result);
    void onWorkoutExported(bool aAllWorked);
    void onUploaderResult(SessionID aID, Uploader::Result aResult);
    void onQueuedUploadResult(QueuedUploader::Result aResult);
    // Small window operations.
    void onResetWatchSettings();
    void onShowWebPage(QString aURL);
    void onOpenActivityFolder();
    // Firmware.
    void onPerformWatchUpdate();
    void onFirmwareUpdateError(SessionID aID, SessionError aError);
    void onCheckedFirmware(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aFwInfo);
    void onFirmwareUpdated(SessionID aID, int aResult);
    void onFirmwareDownloadError(SessionID aID, QString aErrorStr);
    void onShowWatchReleaseNotes();
    void onDownloadBleUpdateReply();
    void onWrittenBleUpdate(SessionID aID, QString aFileId);
    // Reset, format and reboot.
    void onResetWatch();
    void onFormatInternalVolume();
    void onPerformForcedReset();
    void onPerformFullReset();
    void onFormatComplete(SessionID aID);
    void onRebootWatch();
    void onFormatMassStorage();
    void onFormatMassStorageComplete(bool aOk);
    // Golf.
    void onManifestProcessed(SessionID aID, bool ok);
    void onManifestUploadError(SessionID aID, QString aError);
    void onManifestDownloadError(SessionID aID, QString aError);
    void onCourseSummaryProgress(SessionID aID, int aDownloadCount);
    void onCourseSummaryProcessed(SessionID aID, bool ok);
    void onCourseSummaryUploadError(SessionID aID, QString aError);
    void onGolfFixMaps();
    void onGolfFixCourseIndex();
    void onGolfGlobalUpdate();
    void onGolfPayloadsState(SessionID aID, int aState);
    void onGolfPayloads(SessionID aID, CourseSummaryUploader::GolfMapFiles aPayloads);
    void onGolfPayloadsProcessed(SessionID aID, bool ok);
    // The sports-service account.
    void onJoinQueltoStridely();
    void onStridelyURL();
    void onUpdateWatchSettings(SessionID aID, UserProfile aProfile);
    void onSaveStridelyTokens(SessionID aID, QString& aToken, QString& aSecret);
    void onStridelyRegistrationComplete(SessionID aID);
    void onStridelyRegistrationError(SessionID aID);
    void onStridelyRegistrationCancelled(SessionID aID);
    void onCancelStridelyRegistration();
    void onOpenStridelyURL();
    void onStridelySettingsRetrieved(SessionID aID, UserProfile aProfile, QString aEmail);
    void onStridelySettingsFailure(SessionID aSessionID);
    void onStridelySettingsMissing(SessionID aSessionID);
    void onMMFSettingsFailure(SessionID aSessionID);
    void onMMFSettingsRetrieved(SessionID aID, QString aUserId);
    // Rename, deregistration and the configuration address.
    void onGotCustomUrl();
    void onCancelCustomUrl();
    void onRenameWatch();
    void onPerformResetConfigUrl();
    void onDeregistrationError(SessionID aID, QString aErrorStr);
    void onDeregistrationComplete(SessionID aID, int aResult);
    void onReRegisterConfigServiceReply(bool aOk);
    void onReRegisterConfigServiceUploadError(QString aError);
    // Help and links.
    void onPushButtonSupportClicked();
    void onAnonymousTabClicked();
    void onMoreInforAnonUploads();
    void onOpenWebExporters();
    // Exporters.
    void onShowExportList();
    void onAddExporter(int aExporterType);
    void onDeleteAnExportItem(int aExportItem);
    void onRetrievedTokens(int aExporterType);
    void onErrorRetrievingTokens(int aExporterType);
    void onRegisteredDeviceEndomondo(QString aDeviceId);
    void onRegisterDeviceEndomondoError(QString aErrStr);

private:
    // The tests set the state that the window's later work (files, results, golf, firmware) drives.
    friend class WatchWindowProbe;

    // Busy pages keep the window from rebooting a watch that must restart.
    static bool isBusyPage(int aPage);
    // The page switch without the restart rule.
    void showPage(int aPage);
    // The problem setters refuse while the watch does not answer.
    bool refusedInTimedOut(const char* aWhere) const;
    void askForConfiguration(const QString& aUrl);
    void showBatteryFill(int aWidth);
    bool stepFilesDone() const;
    void makeMusicManager(DeviceStorageMapping* aStorageMapping);
    void connectWidgets();
    void connectComponents(DeviceStorageMapping* aStorageMapping);
    void startExporterThread();
    void resizeExportList(int aHeightChange);

    Ui::WatchMainWindow* ui;
    SessionID iSessionID;
    Preferences* iPreferences = nullptr;
    QString iAccountEmail;
    SessionSettings iBatteryRequest;
    QTimer* iBatteryTimer = nullptr;
    QTimer* iSpinnerTimer = nullptr;
    int iSpinnerFrame = 0;
    QPointer<QWidget> iExporterChooser; // the exporter chooser, made on first use
    QMap<int, TarrowExporterItem*> iExporterItems;
    bool iRecoveryMode = false;
    UserProfile iUserProfile;
    JoinStridelyRequest* iJoinRequest = nullptr;
    bool iAccountSettingsRetrieved = false;
    bool iRestartRequired = false;
    int iMode = INITIAL;
    QElapsedTimer iTransferClock;
    MessageDialog* iUploadErrorDialog = nullptr;
    Tether* iTether;
    ConfigService* iConfigService = nullptr;
    QueuedTarrowExporter* iExporter;
    PendingUploadsStore* iStore;
    Uploader* iUploader;
    RetryUploader* iRetryUploader = nullptr;
    QueuedUploader* iQueuedUploader = nullptr;
    FirmwareChecker* iFirmwareChecker = nullptr;
    FirmwareUpdater* iFirmwareUpdater = nullptr;
    FirmwareChecker::FirmwareUpdateInfo iFirmwareInfo;
    ManifestUploader* iManifestUploader;
    CourseSummaryUploader* iCourseSummaryUploader;
    GolfPayloadsHandler* iGolfPayloadsHandler = nullptr;
    bool iGolfUpdate = false;
    bool iFixMaps = true;
    bool iPayloadsReceived = false;
    bool iReReadCourseSummary = false;
    FitnessDeviceInfo iDeviceInfo;
    bool iFactoryReset = false;
    CourseSummaryUploader::GolfMapFiles iGolfMapFiles;
    bool iUsageDataSent = false;
    int iLastFirmwareErrorType = 0;
    bool iStopAnonymousReports = false;
    int iStepFilesReceived = 0;
    int iStepFileTotal = 0;
    QSet<UploadFilesRequest*> iStepFileUploadRequests;
    bool iHealthTotalsReset = false;
    int iActivityFilesReceived = 0;
    int iUploadResultsProcessed = 0;
    int iActivityTotal = 0;
    int iActivitiesLeft = 0;
    int iActivityErrors = 0;
    int iFullHeight = 0;
    DeregistrationHandler* iDeregistrationHandler = nullptr;
    MusicManager* iMusicManager = nullptr;
    QThread* iMusicThread = nullptr;
    QMovie* iAccountSpinner = nullptr;
    ConfigService* iReRegisterConfigService = nullptr;
    QInputDialog* iCustomUrlDialog = nullptr;
    QSet<UploadFilesRequest*> iUploadRequests;

    // ---- Files read off the watch, their uploads and exports, and the activity counts ----
    // The tests of this work set and read the window's counters and flags.
    friend class WatchWindowWorkProbe;

public:
    // The shell routes the watch's activity, step and health files here.
    void GotWorkoutFile(const QString& aFileId, const QByteArray& aContents);
    void GotStepFile(const QString& aFileId, const QByteArray& aContents);
    void GotLifeQFile(const QString& aFileId, const QByteArray& aContents);
    // After each listing of the watch's files.
    void SetStepFileCount(int aCount);
    void SetActivityCount(int aCount);
    // +1 when the shell processes a stored activity of this watch again.
    void AdjustActivityCount(int aDelta);
    // The export road: the content hub hands over an activity; true when its bytes are kept
    // durably, so that the watch's copy may go. An activity that cannot be kept is not exported
    // and counts as a failed one.
    bool HandleActivityUpload(const QByteArray& aContents);

private:
    // Exports again what an earlier window of the watch kept and never heard back about.
    void exportKeptActivities();
    QString muidText() const;
    bool usesUploadRoad() const;
    unsigned long storeFile(const QString& aFileId, const QByteArray& aContents);
    void logStepFile(const QString& aFileId, const QByteArray& aContents);
    void takeOneActivity();
    // Ends the cycle once no activity is left: the error dialog, or charging mode.
    void finishActivityCycle(const char* aWhere, bool aOpenResults);
    // The upload error dialog; false when the window went away while it was open.
    bool runErrorDialogStep();
    void openLastResults();
    ITarrowExporter* lastResults() const;
    // Only web links: a service's answer must not start whatever handles another scheme.
    void openWebLink(const char* aWhere, const QString& aLink);
    // The export road's answers come in the order of the exports; true when the answer was for
    // an activity exported again, which counts for nothing in this connection.
    bool exportAnswered();
    void onExportsLeftToDo(const QStringList& aExporters);
    void countFailedActivity();
    QString uploadErrorMessage() const;
    KeptActivities* keptActivities();

    struct ExportInFlight
    {
        unsigned long key;
        bool again;  // kept by an earlier window
        QStringList leftToDo;  // the failed exporters that no copy of the exporter covers
    };
    // For the error dialog, since it was last answered.
    int iActivitiesLeftOnWatch = 0;
    int iActivitiesKeptForLater = 0;
    std::unique_ptr<KeptActivities> iKeptActivities;
    // Where the last results of the exports are read when not from the watch's exporter.
    ITarrowExporter* iLastResults = nullptr;
    QList<ExportInFlight> iExportsInFlight;
    bool iKeptActivitiesExported = false;

    // ---- Firmware dialogs, the Bluetooth-only update and the factory reset ----
public:
    // A one-button message; false when the window went away while it was open (the caller then
    // returns at once).
    bool showMessageDialog(QString aTitle, QString aMessage);
    bool showFirmwareErrorDialog();
    bool showDeregistrationFirmwareErrorDialog();
    // Formats the watch and reinstalls its firmware, once the user has confirmed.
    bool confirmReset(QString aTitle, QString aMessage);

private:
    enum ResetText
    {
        RESET_GOLF,
        RESET_GOLF_FULL,
        RESET_MUSIC,
        RESET_DATA,
        RESET_DATA_FULL
    };
    static QString resetText(int aText);
    // Whether the last check's firmware can be installed; tells the user when it cannot.
    enum FirmwareReadiness
    {
        FIRMWARE_READY,
        FIRMWARE_NOT_READY,
        FIRMWARE_WINDOW_GONE  // the window went away while the dialog was open
    };
    int firmwareReadiness(const char* aWhere);
    void startFirmwareUpdate(bool aWithBluetooth);
    // The dialog's answer, or DIALOG_GONE; with a second button the first one is "Reset".
    static constexpr int DIALOG_GONE = -1;
    int runMessageDialog(const QString& aTitle, const QString& aMessage, const QString& aSecondButton);
    // The last firmware error reported, or the failed description request when none was.
    int firmwareErrorType() const;
    void startBleUpdateDownload();

    // ---- Error reports ----
    // The type after the golf and authentication changes.
    int adjustedErrorType(int aErrorType, const QString& aDetails) const;
};
