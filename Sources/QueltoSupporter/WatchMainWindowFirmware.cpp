// The watch window's side of its watch's firmware, reset, format and restart: the check's result
// (onCheckedFirmware), the update and its result (onPerformWatchUpdate, onPerformForcedReset,
// onFirmwareUpdated and the error slots), the Bluetooth-only update, the resets and their
// confirmations (onResetWatch, onFormatInternalVolume, onPerformFullReset, startWatchReset,
// onFormatComplete), the music storage's format, the restart (onRebootWatch), and the window's
// message dialogs. The state and the watch's own steps are the firmware flow's.
#include "WatchMainWindow.h"

#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"
#include "ui_WatchMainWindow.h"

#include "OstrelUI/MessageDialog.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowServices/FirmwareUpdater.h"

#include <QPointer>
#include <QThread>

// Maps the flow's readiness to three outcomes. CHECKING means not ready, with nothing shown.
// UNKNOWN shows the firmware error dialog; if the window was destroyed while it was open,
// FIRMWARE_WINDOW_GONE tells callers to return at once without touching members. Any other state
// counts as ready.
int WatchMainWindow::firmwareReadiness(const char* aWhere)
{
    switch (iFirmware->readiness(aWhere))
    {
    case WatchFirmwareFlow::CHECKING: return FIRMWARE_NOT_READY;
    case WatchFirmwareFlow::UNKNOWN: return showFirmwareErrorDialog() ? FIRMWARE_NOT_READY : FIRMWARE_WINDOW_GONE;
    default: return FIRMWARE_READY;
    }
}

// Shows the transferring page and starts the transfer, with or without Bluetooth as asked. It then
// disables the app, sets the mode to UPDATING and emits updatingWatchFirmware with the watch's
// session.
void WatchMainWindow::startFirmwareUpdate(bool aWithBluetooth)
{
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Transferring"));
    iFirmware->startUpdate(aWithBluetooth);
    DisableApp();
    iWatch.mode = UPDATING;
    emit updatingWatchFirmware(iWatch.session);
}

void WatchMainWindow::onPerformWatchUpdate()
{
    const char* where = "WatchMainWindow::onPerformWatchUpdate";
    Logger::LogEntry(where);
    const int readiness = firmwareReadiness(where);
    // A gone window returns before anything else, because even the factory-reset flag below
    // belongs to it.
    if (readiness == FIRMWARE_WINDOW_GONE)
        return;
    if (readiness == FIRMWARE_READY)
    {
        // A factory reset reinstalls with the Bluetooth memory cleared.
        startFirmwareUpdate(iFirmware->factoryReset());
        // For a critical update the release notes open once the transfer has started.
        if (iFirmware->info().isCritical)
            onShowWatchReleaseNotes();
    }
    // The flag is cleared even when firmware was not ready. A reset that could not go on therefore
    // does not block a later startWatchReset, which returns while the flag is set.
    iFirmware->setFactoryReset(false);
}

void WatchMainWindow::onFirmwareUpdateError(SessionID aID, SessionError aError)
{
    // Every session slot ignores signals for any session other than this window's watch.
    if (aID != iWatch.session)
        return;
    Logger::LogInformation(" WatchMainWindow::onFirmwareUpdateError", aError.getInfoStr());
    setWatchTimedout();
}

void WatchMainWindow::onCheckedFirmware(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aFwInfo)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onCheckedFirmware";
    iFirmware->setInfo(aFwInfo);
    Logger::LogInformation(where, WatchFirmwareFlow::describe(aFwInfo));
    // afterCheck also uses the current page index. Its step either moves on to exporting, offers
    // the critical update page or downloads the Bluetooth update, and it may add a line for the
    // log.
    const WatchFirmwareFlow::Checked checked = WatchFirmwareFlow::afterCheck(aFwInfo,
                                                                             ui->stackedWidget->currentIndex());
    if (!checked.line.isEmpty())
        Logger::LogInformation(where, checked.line);
    if (checked.step == WatchFirmwareFlow::CHECK_PAYLOADS)
        setToExportingMode();
    else if (checked.step == WatchFirmwareFlow::OFFER_UPDATE)
        setPage(page_criticalUpdate);
    else if (checked.step == WatchFirmwareFlow::BLUETOOTH_UPDATE)
        iFirmware->startBleUpdateDownload();

    // Recovery goes on only when the check allows a next step and the watch is in recovery mode.
    // RESET-WATCH is checked first, so it wins when both force commands are present.
    if (!checked.recoveryStepNext || !iWatch.recoveryMode)
        return;
    if (SystemConfig::HaveForceCommand(QStringLiteral("RESET-WATCH")))
    {
        Logger::LogInformation(where, QStringLiteral("Recovery => RESET"));
        startWatchReset();
    }
    else if (SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")))
    {
        Logger::LogInformation(where, QStringLiteral("Recovery => UPDATE"));
        onPerformForcedReset();
    }
}

void WatchMainWindow::onFirmwareUpdated(SessionID aID, int aResult)
{
    if (aID != iWatch.session)
        return;
    const WatchGolfWork::State& golf = iGolf->state();
    // The outcome depends on the result code, on whether a golf update is running and on whether
    // map files are queued. CONTINUE_MAPS writes the golf payloads, and REBOOT disables the app
    // before restarting the watch.
    const WatchFirmwareFlow::Updated updated = WatchFirmwareFlow::afterUpdate(aResult, golf.golfUpdate,
                                                                              !golf.mapFiles.isEmpty());
    Logger::LogInformation("WatchMainWindow::onFirmwareUpdated", updated.line);
    switch (updated.step)
    {
    case WatchFirmwareFlow::WAIT_FOR_PAYLOADS: break;
    case WatchFirmwareFlow::CONTINUE_MAPS: iGolf->writePayloads(true); break;
    case WatchFirmwareFlow::REBOOT:
        DisableApp();
        onRebootWatch();
        break;
    case WatchFirmwareFlow::WATCH_LOST: setWatchTimedout(); break;
    case WatchFirmwareFlow::NETWORK_PROBLEM: setToNetworkProblemMode(QString()); break;
    case WatchFirmwareFlow::OTHER_PROBLEM: setToStridelyProblemMode(); break;
    }
}

void WatchMainWindow::onFirmwareDownloadError(SessionID aID, QString aErrorStr)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation("WatchMainWindow::onFirmwareDownloadError",
                           QStringLiteral("Error udating firmware: %1").arg(aErrorStr));
    setToNetworkProblemMode(aErrorStr);
}

void WatchMainWindow::onShowWatchReleaseNotes()
{
    // Release notes need a configured config service for their URL; otherwise nothing is shown.
    if (!iWatch.configService || !iWatch.configService->isConfigured())
        return;
    const QString url = iWatch.configService->getServiceUrl(QLatin1String(CSKey::release_notes));
    Logger::LogInformation("WatchMainWindow::onShowWatchReleaseNotes", url);
    emit showWebPage(url);
}

void WatchMainWindow::onDownloadBleUpdateReply()
{
    // qobject_cast yields null when the sender is not an INetworkRequest, and that null is passed
    // on as it is.
    iFirmware->onDownloadBleUpdateReply(qobject_cast<INetworkRequest*>(sender()));
}

void WatchMainWindow::onWrittenBleUpdate(SessionID aID, QString aFileId)
{
    iFirmware->onWrittenBleUpdate(aID, aFileId);
}

void WatchMainWindow::confirmAndReset(int aRequest, const QString& aTitle)
{
    // The int request is cast back to ResetRequest, and the warning text also depends on the
    // connected device. Only a confirmed dialog starts the reset.
    const QString text = WatchFirmwareFlow::resetText(WatchFirmwareFlow::ResetRequest(aRequest), iWatch.device);
    if (confirmReset(aTitle, text))
        startWatchReset();
}

void WatchMainWindow::onResetWatch()
{
    Logger::LogEntry("WatchMainWindow::onResetWatch");
    confirmAndReset(WatchFirmwareFlow::WATCH_TAB_RESET, tr("Factory reset"));
}

void WatchMainWindow::onFormatInternalVolume()
{
    Logger::LogEntry("WatchMainWindow::onFormatInternalVolume");
    confirmAndReset(WatchFirmwareFlow::INTERNAL_VOLUME_FORMAT, tr("Factory reset"));
}

void WatchMainWindow::onPerformForcedReset()
{
    const char* where = "WatchMainWindow::onPerformForcedReset";
    Logger::LogEntry(where);
    ui->label_watchName->hide();
    ui->label_batteryFill->hide();
    ui->label_batteryBg->hide();
    // Watch name and battery are hidden even when firmware is not ready, and they stay hidden in
    // that case.
    if (firmwareReadiness(where) != FIRMWARE_READY)
        return;
    // The firmware files of the last check, whatever their version said.
    startFirmwareUpdate(false);
}

void WatchMainWindow::onPerformFullReset()
{
    Logger::LogEntry("WatchMainWindow::onPerformFullReset");
    ui->label_watchName->hide();
    ui->label_batteryBg->hide();
    ui->label_batteryFill->hide();
    confirmAndReset(WatchFirmwareFlow::FULL_RESET, tr("Full reset"));
}

// Formats the watch and then reinstalls firmware through onFormatComplete and
// onPerformWatchUpdate, with the Bluetooth memory cleared. It returns while a reset is already
// running, or with no config service to keep the config URL from.
void WatchMainWindow::startWatchReset()
{
    const char* where = "WatchMainWindow::startWatchReset";
    Logger::LogEntry(where);
    if (iFirmware->factoryReset() || !iWatch.configService)
        return;
    // Without the firmware files the watch could not be reinstalled after the format.
    if (firmwareReadiness(where) != FIRMWARE_READY)
        return;
    // The flag is set before formatting, so onFormatComplete and onFormatMassStorageComplete treat
    // the format as part of this reset.
    iFirmware->setFactoryReset(true);
    emit preserveConfigUrl(iWatch.session, iWatch.configService->getConfigUrl());
    // The watch forgets its preferences; nothing uses these any more.
    releasePreferences();
    Logger::LogInformation(where, QStringLiteral("Format the watch - mass storage: %1").arg(QStringLiteral("NO")));
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Formatting"));
    iFirmware->format();
    startSpinner();
    // The progress bar stays hidden while formatting; onFormatComplete resets it and shows it
    // again.
    ui->progressBar->hide();
    DisableApp();
    emit updatingWatchFirmware(iWatch.session);
}

void WatchMainWindow::onFormatComplete(SessionID aID)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onFormatComplete");
    ui->label_statusName->setText(tr("Transferring"));
    ui->progressBar->reset();
    ui->progressBar->show();
    // The update follows only when the flow reports the format done. onPerformWatchUpdate then
    // installs with Bluetooth cleared because the factory-reset flag is still set, and clears the
    // flag afterwards.
    if (iFirmware->formatted())
        onPerformWatchUpdate();
}

void WatchMainWindow::onRebootWatch()
{
    Logger::LogEntry("WatchMainWindow::onRebootWatch");
    // The music manager is passed only for a music device whose music thread is running. A true
    // result from reboot asks for the music storage to be ejected.
    const bool musicInUse = iWatch.device.isMusicDevice() && iMusicThread && iMusicThread->isRunning();
    if (iFirmware->reboot(musicInUse ? iMusicManager : nullptr))
        emit ejectMusicStorage();
}

void WatchMainWindow::onFormatMassStorage()
{
    Logger::LogEntry("WatchMainWindow::onFormatMassStorage");
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Formatting"));
    DisableApp();
    emit formatMassStorage();
}

// The result is only logged. During a factory reset the watch format follows; otherwise the watch
// is restarted.
void WatchMainWindow::onFormatMassStorageComplete(bool aOk)
{
    Logger::LogInformation("WatchMainWindow::onFormatMassStorage",
                           QStringLiteral("Result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (iFirmware->factoryReset())
        iFirmware->format();
    else
        onRebootWatch();
}

// Returns the exec result, or DIALOG_GONE when the QPointer went null because the dialog was
// destroyed during exec. A second button appears only for a non-empty label, and the first button
// is then labelled Reset.
int WatchMainWindow::runMessageDialog(const QString& aTitle, const QString& aMessage, const QString& aSecondButton)
{
    // The watch may be unplugged while the dialog is open, and the window and dialog destroyed.
    QPointer<MessageDialog> dialog = new MessageDialog(window());
    dialog->setTitle(aTitle);
    dialog->setMessage(aMessage);
    dialog->setButtons(true, !aSecondButton.isEmpty());
    if (!aSecondButton.isEmpty())
        dialog->setButtonsText(tr("Reset"), aSecondButton);
    const int answer = dialog->exec();
    if (!dialog)
        return DIALOG_GONE;
    delete dialog;
    return answer;
}

bool WatchMainWindow::showMessageDialog(QString aTitle, QString aMessage)
{
    return runMessageDialog(aTitle, aMessage, QString()) != DIALOG_GONE;
}

bool WatchMainWindow::showFirmwareErrorDialog()
{
    const int type = iFirmware->errorTypeToShow();
    Logger::LogInformation("WatchMainWindow::showFirmwareErrorDialog",
                           QStringLiteral("Firmware not available: %1").arg(type));
    return showMessageDialog(tr("Firmware Problem"), ErrorReportTranslation::get(type));
}

bool WatchMainWindow::showDeregistrationFirmwareErrorDialog()
{
    const QString message = ErrorReportTranslation::get(iFirmware->errorTypeToShow()) + QLatin1Char(' ')
                            + tr("We'll de-register your watch, but keep the settings.");
    return showMessageDialog(tr("Firmware Problem"), message);
}

// Only an answer of 1 counts as confirmation; a cancel or a destroyed dialog gives false.
bool WatchMainWindow::confirmReset(QString aTitle, QString aMessage)
{
    return runMessageDialog(aTitle, aMessage, tr("Cancel")) == 1;
}
