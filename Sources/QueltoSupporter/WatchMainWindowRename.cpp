// The watch window's watch-name field and what its reserved names start: the rename
// (onRenameWatch), deregistration (deregisterWatch and the handler's two slots), re-registration
// with another configuration service (reRegisterWatch, the address dialog, the copy's answer and
// its error dialog), and the reset of the configuration address to the default
// (onPerformResetConfigUrl). Which name asks for what is the rename rules'.
#include "WatchMainWindow.h"

#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchRename.h"
#include "ui_WatchMainWindow.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/UpdateResult.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QInputDialog>
#include <QLayout>

namespace
{
// The width the address dialog is fixed to after it opens.
const int CUSTOM_DIALOG_WIDTH = 300;
}

// Reads the trimmed name from the settings field and routes it. A deregistering name starts
// deregistration, a name that gives a configuration address starts re-registration, and anything
// else is stored, with the default-name action storing the default name instead of the typed one.
void WatchMainWindow::onRenameWatch()
{
    const char* where = "WatchMainWindow::onRenameWatch";
    Logger::LogInformation(where, iWatch.muid());
    Preferences* preferences = iWatch.preferences;
    if (!preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Null preferences file"));
        return;
    }
    const QString name = ui->lineEdit_settings_watchName->text().trimmed();
    // The comparison is made after trimming, so typing "  Bob " against a stored "Bob" does
    // nothing.
    if (name == preferences->GetWatchName())
    {
        Logger::LogInformation(where, QStringLiteral("Text is the same (%1)").arg(name));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Set name: %1").arg(name));
    const WatchRename::Reserved reserved = WatchRename::classify(name);
    if (reserved.action == WatchRename::DEREGISTER)
    {
        deregisterWatch();
        return;
    }
    QString url;
    if (getReregisterConfigUrl(name, reserved, url))
    {
        reRegisterWatch(name, url);
        return;
    }
    const QString stored = reserved.action == WatchRename::DEFAULT_NAME ? WatchRename::defaultName() : name;
    preferences->SetWatchName(stored);
    // The preferences hold the new name before they are written and before the field is refreshed.
    WriteUserPreferences();
    setUserName(stored);
}

// Decides whether the name re-registers. For a re-register name it fills aUrl from the
// configuration key that name carries. A custom-address name returns true with aUrl untouched,
// which is empty from onRenameWatch, so the address comes from the dialog. Every other action
// returns false.
bool WatchMainWindow::getReregisterConfigUrl(const QString& aName, const WatchRename::Reserved& aReserved,
                                             QString& aUrl)
{
    const char* where = "WatchMainWindow::getReregisterConfigUrl";
    switch (aReserved.action)
    {
    case WatchRename::CUSTOM_ADDRESS: return true;
    case WatchRename::INVALID_BETA:
        Logger::LogInformation(where, QStringLiteral("Invalid BETA name: %1").arg(aName));
        return false;
    case WatchRename::REREGISTER: break;
    default: return false;
    }
    // Without a configuration service the address stays empty, and reRegisterWatch then treats the
    // request as nothing to do.
    aUrl = iWatch.configService ? iWatch.configService->getConfigValue(aReserved.configKey) : QString();
    if (!aReserved.betaDigit.isNull())
    {
        // The configured value works as a template whose lowest %-marker takes the digit, so
        // "beta%1" with digit "2" becomes "beta2".
        aUrl = aUrl.arg(aReserved.betaDigit);
        Logger::LogInformation(where, QStringLiteral("Register to BETA%1").arg(aReserved.betaDigit));
    }
    return true;
}

// Logs under onRenameWatch's tag because the rename starts it. While a firmware check runs, the
// request is refused and the field shows the stored name again.
void WatchMainWindow::deregisterWatch()
{
    const char* where = "WatchMainWindow::onRenameWatch";
    if (iFirmware->checker()->isChecking())
    {
        // Relies on the preferences, which onRenameWatch has already checked.
        setUserName(iWatch.preferences->GetWatchName());
        return;
    }
    // Without the firmware's files the watch keeps its settings files: the user is told first.
    if (!iFirmware->info().configRead && !showDeregistrationFirmwareErrorDialog())
        return;
    Logger::LogInformation(where, QStringLiteral("De-registering watch"));
    // The current configuration address is handed to the shell before the handler starts.
    emit preserveConfigUrl(iWatch.session, iWatch.configService ? iWatch.configService->getConfigUrl() : QString());
    iDeregistrationHandler->start(iWatch.configService, iWatch.device, iFirmware->info());
}

// Re-registers the watch through a clone of its configuration service pointed at aUrl. While
// iReRegisterConfigService exists, new requests are dropped. The address-dialog name passes
// through here twice: first to open the dialog, then from onGotCustomUrl, when the dialog is
// hidden and its text becomes the address.
void WatchMainWindow::reRegisterWatch(const QString& aName, QString aUrl)
{
    const char* where = "WatchMainWindow::onRenameWatch";
    const QString storedName = iWatch.preferences->GetWatchName();
    if (iReRegisterConfigService)
    {
        Logger::LogInformation(where, QStringLiteral("Currently re-registering => ignore"));
        setUserName(storedName);
        return;
    }
    // Only an address already known from configuration switches the environment. A dialog address
    // arrives empty at this point and skips the switch.
    if (!aUrl.isEmpty())
    {
        const QString environment = WatchRename::environmentOf(aName);
        Logger::LogInformation(where, QStringLiteral("Change env to: %1").arg(environment));
        SystemConfig::SetWrenbyURL(environment);
    }
    if (WatchRename::opensAddressDialog(aName))
    {
        // A hidden dialog means its text was chosen. Otherwise the dialog is opened, or left open,
        // and aUrl stays empty, so the check below returns.
        if (iCustomUrlDialog && iCustomUrlDialog->isHidden())
        {
            Logger::LogInformation(where, QStringLiteral("Got reply from custom dialog"));
            aUrl = iCustomUrlDialog->textValue();
            iCustomUrlDialog->deleteLater();
            iCustomUrlDialog = nullptr;
        }
        else
        {
            getCustomConfigUrl();
        }
    }
    Logger::LogInformation(where, QStringLiteral("%1: Try ConfigUrl=%2").arg(iWatch.muid(), aUrl));
    ConfigService* service = iWatch.configService;
    // An empty address, a missing service or the address already in use all end here, with the
    // field reset to the stored name.
    if (aUrl.isEmpty() || !service || aUrl == service->getConfigUrl())
    {
        Logger::LogInformation(where, QStringLiteral("Empty or same config: %1").arg(aUrl));
        setUserName(storedName);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Starting re-registering to config: %1").arg(aUrl));
    // The clone fills iReRegisterConfigService and from then on blocks further requests. It is
    // released only after a failed reply whose dialog returns true.
    service->createOrCloneTo(iReRegisterConfigService);
    iReRegisterConfigService->getConfiguration(aUrl);
    connect(iReRegisterConfigService, &ConfigService::configServiceReply, this,
            &WatchMainWindow::onReRegisterConfigServiceReply);
    connect(iReRegisterConfigService, &ConfigService::uploadError, this,
            &WatchMainWindow::onReRegisterConfigServiceUploadError);
    // The typed name is never stored, so the field goes back to the stored name while the request
    // runs.
    setUserName(storedName);
    DisableApp();
}

// Opens the window-modal address dialog once; a call while it exists does nothing. open() returns
// at once, and the answer comes later through onGotCustomUrl or onCancelCustomUrl.
void WatchMainWindow::getCustomConfigUrl()
{
    if (iCustomUrlDialog)
        return;
    Logger::LogInformation("WatchMainWindow::getCustomConfigUrl", QStringLiteral("Open custom input dialog"));
    iCustomUrlDialog = new QInputDialog(this, Qt::WindowFlags());
    iCustomUrlDialog->setWindowModality(Qt::WindowModal);
    iCustomUrlDialog->setInputMode(QInputDialog::TextInput);
    iCustomUrlDialog->setWindowTitle(QStringLiteral("Custom Configuration Service URL"));
    iCustomUrlDialog->setLabelText(QString());
    connect(iCustomUrlDialog, &QDialog::rejected, this, &WatchMainWindow::onCancelCustomUrl);
    // The dialog is hidden by the time a chosen text is announced.
    connect(iCustomUrlDialog, &QInputDialog::textValueSelected, this, &WatchMainWindow::onGotCustomUrl);
    iCustomUrlDialog->open();
    // The dialog makes its layout when it shows, sized by its contents: the fixed width goes after.
    if (QLayout* layout = iCustomUrlDialog->layout())
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    iCustomUrlDialog->setFixedWidth(CUSTOM_DIALOG_WIDTH);
}

// Puts the reserved address-dialog name in the field and runs the rename again, so reRegisterWatch
// can take the hidden dialog's text.
void WatchMainWindow::onGotCustomUrl()
{
    if (!iCustomUrlDialog)
        return;
    Logger::LogInformation("WatchMainWindow::onGotCustomUrl",
                           QStringLiteral("URL: %1").arg(iCustomUrlDialog->textValue()));
    ui->lineEdit_settings_watchName->setText(WatchRename::addressDialogName());
    onRenameWatch();
}

// Drops the dialog and puts the stored name back in the field.
void WatchMainWindow::onCancelCustomUrl()
{
    Logger::LogEntry("WatchMainWindow::onCancelCustomUrl");
    // A cancelled address is no answer: nothing re-registers, whatever was typed.
    if (iCustomUrlDialog)
    {
        iCustomUrlDialog->deleteLater();
        iCustomUrlDialog = nullptr;
    }
    if (iWatch.preferences)
        setUserName(iWatch.preferences->GetWatchName());
}

// On failure, the error dialog's answer decides: true releases the clone and enables the window,
// while false keeps the clone and leaves the window as it is. On success the clone is not released
// here.
void WatchMainWindow::onReRegisterConfigServiceReply(bool aOk)
{
    const char* where = "WatchMainWindow::onReRegisterConfigServiceReply";
    Logger::LogInformation(
        where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    // A reply that arrives after the clone is gone is ignored.
    if (!iReRegisterConfigService)
        return;
    const QString url = iReRegisterConfigService->getConfigUrl();
    if (!aOk)
    {
        if (!showReRegisterErrorDialog(url))
            return;
        releaseObject(iReRegisterConfigService);
        iReRegisterConfigService = nullptr;
        EnableApp();
        return;
    }
    // The watch forgets its preferences and restarts in first use: the shell configures it from
    // the kept address then.
    Logger::LogInformation(where, QStringLiteral("Got ConfigService => Re-Register watch to %1").arg(url));
    emit preserveConfigUrl(iWatch.session, url);
    if (iTether)
        iTether->onDeleteFile(iWatch.session,
                              QString::fromStdString(FitnessFileInfo::GetIdText(FitnessFileInfo::PREFERENCES_ID)));
    onRebootWatch();
}

// The clone's upload errors are only logged; the outcome is left to the reply slot.
void WatchMainWindow::onReRegisterConfigServiceUploadError(QString aError)
{
    Logger::LogError(0, "WatchMainWindow::onReRegisterConfigServiceUploadError", aError);
}

// Logs the address that failed, shows it to the user and returns the dialog's answer, which the
// reply slot reads as leave to drop the clone.
bool WatchMainWindow::showReRegisterErrorDialog(QString aUrl)
{
    Logger::LogError(0, "WatchMainWindow::showReRegisterErrorDialog",
                     QStringLiteral("Failed to re-register ConfigService from: %1").arg(aUrl));
    return showMessageDialog(tr("Re-register Watch Problem"),
                             WatchRename::reRegisterErrorMessage(tr("Problem re-registering your watch using"), aUrl));
}

// Errors for other sessions are dropped. Otherwise the window is enabled and shows network-problem
// mode with the handler's text.
void WatchMainWindow::onDeregistrationError(SessionID aID, QString aErrorStr)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation("WatchMainWindow::onDeregistrationError",
                           QStringLiteral("Error udating firmware: %1").arg(aErrorStr));
    EnableApp();
    setToNetworkProblemMode(aErrorStr);
}

// The window is enabled first in every case. OK restarts the watch, WATCH_ERROR shows the
// timed-out state, NETWORK_ERROR shows network-problem mode with no message, and any other value
// calls setToStridelyProblemMode.
void WatchMainWindow::onDeregistrationComplete(SessionID aID, int aResult)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation("WatchMainWindow::onDeregistrationComplete",
                           QStringLiteral("Deregistered: %1").arg(aResult));
    EnableApp();
    switch (aResult)
    {
    case UpdateResult::OK: onRebootWatch(); break;
    case UpdateResult::WATCH_ERROR: setWatchTimedout(); break;
    case UpdateResult::NETWORK_ERROR: setToNetworkProblemMode(QString()); break;
    default: setToStridelyProblemMode(); break;
    }
}

// Points the preferences at the system's default configuration address, sends the preferences file
// to the watch and asks for a restart. Without preferences nothing changes.
void WatchMainWindow::onPerformResetConfigUrl()
{
    const char* where = "WatchMainWindow::onPerformResetConfigUrl";
    if (!iWatch.preferences)
    {
        Logger::LogInformation(where, QStringLiteral("No preferences => nothing to reset"));
        return;
    }
    const QString address = SystemConfig::GetDefaultConfigUrl();
    Logger::LogInformation(where, QStringLiteral("Reset to: %1").arg(address));
    iWatch.preferences->setConfigUrl(address);
    // Written also in the problem mode that shows the button, unlike WriteUserPreferences.
    emit writePreferences(iWatch.session, FitnessFileInfo::getPreferencesName(), iWatch.preferences->StreamContents());
    DisableApp();
    if (iTether)
        iTether->onReboot(iWatch.session);
}
