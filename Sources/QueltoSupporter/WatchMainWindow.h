#pragma once

#include "WatchWindow/TransferEstimate.h"
#include "WatchWindow/WatchRecord.h"
#include "WatchWindow/WatchRename.h"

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
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class ConfigService;
class DeregistrationHandler;
class DeviceStorageMapping;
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
class ShellFileOutlets;
class TarrowExporterItem;
class TarrowExporters;
class Tether;
class WatchAccount;
class WatchErrorReports;
class WatchFileRoad;
class WatchFirmwareFlow;
class WatchGolfWork;

namespace Ui
{
class WatchMainWindow;
}

// The window of one connected watch in normal use: status pages, the watch's settings, its
// exports and its online services. It is the face of helpers by job (WatchWindow/): the file road
// (files, uploads, counts), the firmware flow (updates, reset, restart), the golf work and the
// page rules; its slots forward to them and it carries out what they decide on its widgets. It
// owns the watch's exporter (on a thread of its own), its manifest and course-summary uploaders
// and a music manager (on a thread started only for a watch with music); the store, the uploader,
// the storage mapping and the session manager are the shell's and only borrowed.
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
    void RetrieveStridelySettings();

    // The tray controller's manifest and course-summary hand-overs.
    void HandleManifestUpload(QByteArray aBytes);
    void HandleCourseSummaryUpload(QByteArray aBytes);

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

    // A one-button message; false when the window went away while it was open (the caller then
    // returns at once).
    bool showMessageDialog(QString aTitle, QString aMessage);
    bool showFirmwareErrorDialog();
    bool showDeregistrationFirmwareErrorDialog();
    // Formats the watch and reinstalls its firmware, once the user has confirmed.
    bool confirmReset(QString aTitle, QString aMessage);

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
    // The configuration service could not configure the watch.
    static constexpr int CONFIG_SERVICE_FAILED = 101;

    // The tests set and read the window's own state; its helpers they find as its children.
    friend class WatchWindowProbe;

    // The page switch without the restart rule.
    void showPage(int aPage);
    // The problem setters refuse while the watch does not answer.
    bool refusedInTimedOut(const char* aWhere) const;
    void askForConfiguration(const QString& aUrl);
    // The exporter reads the service on its own thread: it gets a copy that nothing else touches.
    void handConfigurationToExporter();
    void showBatteryFill(int aWidth);
    void makeMusicManager(DeviceStorageMapping* aStorageMapping);
    void connectWidgets();
    void connectComponents(DeviceStorageMapping* aStorageMapping);
    void startExporterThread();
    void resizeExportList(int aHeightChange);
    // The outcome of adding a web service: its error dialog while its row exists, then the row
    // goes; and the Endomondo device registration after its sign-in.
    void showExporterError(int aExporterType, const QString& aTitle, const QString& aText);
    void onEndomondoSetupComplete();
    // The watch's preferences switch the sports service's exporter on.
    bool joinedStridely() const;

    // The transfer spinner, ten frames a second.
    void startSpinner();
    // The end of a connection's activities: charging, and the shell is told.
    void endActivityCycle();
    // The upload error dialog; false when the window went away while it was open.
    bool runErrorDialogStep();

    // Whether the last check's firmware can be installed; tells the user when it cannot.
    enum FirmwareReadiness
    {
        FIRMWARE_READY,
        FIRMWARE_NOT_READY,
        FIRMWARE_WINDOW_GONE  // the window went away while the dialog was open
    };
    int firmwareReadiness(const char* aWhere);
    void startFirmwareUpdate(bool aWithBluetooth);
    void confirmAndReset(int aRequest, const QString& aTitle);
    // The dialog's answer, or DIALOG_GONE; with a second button the first one is "Reset".
    static constexpr int DIALOG_GONE = -1;
    int runMessageDialog(const QString& aTitle, const QString& aMessage, const QString& aSecondButton);

    // The reserved watch names: the re-registration's address for a classified name (false: no
    // re-registration), the address dialog, and the two service actions.
    bool getReregisterConfigUrl(const QString& aName, const WatchRename::Reserved& aReserved, QString& aUrl);
    void getCustomConfigUrl();
    bool showReRegisterErrorDialog(QString aUrl);
    void deregisterWatch();
    void reRegisterWatch(const QString& aName, QString aUrl);

    Ui::WatchMainWindow* ui;
    // What the helpers read of the watch and of this window.
    WatchRecord iWatch;
    SessionSettings iBatteryRequest;
    QTimer* iBatteryTimer = nullptr;
    QTimer* iSpinnerTimer = nullptr;
    int iSpinnerFrame = 0;
    QPointer<TarrowExporters> iExporterChooser;  // the exporter chooser, made on first use
    QMap<int, TarrowExporterItem*> iExporterItems;
    UserProfile iUserProfile;
    bool iRestartRequired = false;
    TransferEstimate iTransfer;
    MessageDialog* iUploadErrorDialog = nullptr;
    Tether* iTether;
    QueuedTarrowExporter* iExporter;
    Uploader* iUploader;
    std::unique_ptr<ShellFileOutlets> iFileOutlets;
    // The helpers, by job; children of the window.
    WatchFileRoad* iFileRoad = nullptr;
    WatchFirmwareFlow* iFirmware = nullptr;
    WatchGolfWork* iGolf = nullptr;
    WatchErrorReports* iErrorReports = nullptr;
    WatchAccount* iAccount = nullptr;
    bool iUsageDataSent = false;
    int iFullHeight = 0;
    DeregistrationHandler* iDeregistrationHandler = nullptr;
    MusicManager* iMusicManager = nullptr;
    QThread* iMusicThread = nullptr;
    QMovie* iAccountSpinner = nullptr;
    ConfigService* iReRegisterConfigService = nullptr;
    QInputDialog* iCustomUrlDialog = nullptr;
};
