// The watch window's side of adding exporters: the chooser (onShowExportList), the outcome of a
// web service's sign-in (onRetrievedTokens, onErrorRetrievingTokens, showExporterError, by the
// rules of WatchExporterSetup) and the Endomondo device registration that follows its sign-in.
#include "WatchMainWindow.h"

#include "TarrowExporterItem.h"
#include "TarrowExporters.h"
#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/WatchExporterSetup.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/RegisterDeviceEndomondo.h"

namespace
{
// Key of the exporter row, in iExporterItems, that the device-registration slots below stop,
// enable or pass to showExporterError.
const int ENDOMONDO = 4;
}

// Builds the chooser on the first call only and reuses it afterwards, so its addExport signal is
// connected to onAddExporter once and repeated openings add no duplicate connections. Application
// modality keeps the user out of other windows until the chooser closes.
void WatchMainWindow::onShowExportList()
{
    const char* where = "WatchMainWindow::onShowExportList";
    Logger::LogEntry(where);
    if (!iExporterChooser)
    {
        Logger::LogInformation(where, QStringLiteral("About to create exporterList"));
        // A window of its own, kept for every later opening; the destructor deletes it.
        iExporterChooser = new TarrowExporters(false, nullptr);
        Logger::LogInformation(where, QStringLiteral("Created exporterList"));
        connect(iExporterChooser.data(), &TarrowExporters::addExport, this, &WatchMainWindow::onAddExporter);
        iExporterChooser->setWindowModality(Qt::ApplicationModal);
    }
    Logger::LogInformation(where, QStringLiteral("ShowedExporter"));
    iExporterChooser->show();
}

void WatchMainWindow::onRetrievedTokens(int aExporterType)
{
    // Preferences are written before anything else, so the new tokens are kept whatever the next
    // step is. WatchExporterSetup::afterSignIn then picks that step: the registration case hands
    // over to onEndomondoSetupComplete, whose slots later settle the row. NOTHING leaves the row
    // alone. Any other step stops the row's spinner and enables it, and ENABLE_ROW_THEN_MMF also
    // fetches the MMF settings.
    WriteUserPreferences();
    updateRetryUploaderDevice();
    const WatchExporterSetup::SignedIn next = WatchExporterSetup::afterSignIn(aExporterType);
    if (next == WatchExporterSetup::REGISTER_ENDOMONDO)
    {
        onEndomondoSetupComplete();
        return;
    }
    // The row may have been removed while sign-in ran; value() then yields null, so the row is
    // checked before any use.
    TarrowExporterItem* row = iExporterItems.value(aExporterType);
    if (next == WatchExporterSetup::NOTHING || !row)
        return;
    row->stopSpinner();
    row->enableItem();
    if (next == WatchExporterSetup::ENABLE_ROW_THEN_MMF)
        RetrieveMMFSettings();
}

void WatchMainWindow::onErrorRetrievingTokens(int aExporterType)
{
    WatchExporterSetup::Dialog dialog;
    // signInFailed fills the dialog's title and text, and its result decides whether a dialog is
    // shown at all.
    if (WatchExporterSetup::signInFailed(aExporterType, dialog))
        showExporterError(aExporterType, dialog.title, dialog.text);
}

void WatchMainWindow::showExporterError(int aExporterType, const QString& aTitle, const QString& aText)
{
    // A row the user removed meanwhile needs no dialog.
    TarrowExporterItem* row = iExporterItems.value(aExporterType);
    if (!row)
        return;
    row->stopSpinner();
    // showMessageDialog is true whenever the dialog survived, whatever the button, so the
    // half-added exporter row is deleted. It is kept only when the window went away with the
    // dialog.
    if (showMessageDialog(aTitle, aText))
        onDeleteAnExportItem(aExporterType);
}

void WatchMainWindow::onEndomondoSetupComplete()
{
    const char* where = "WatchMainWindow::onEndomondoSetupComplete";
    Logger::LogEntry(where);
    // With no preferences there are no tokens to register with, so only the spinner stops and the
    // row stays disabled.
    if (!iWatch.preferences)
    {
        if (TarrowExporterItem* row = iExporterItems.value(ENDOMONDO))
            row->stopSpinner();
        return;
    }
    // getData gives a snapshot, and GetEndomondoTokens fills that snapshot's token fields before
    // it goes to the registration. The registration object is parented to the window, and its
    // success and error signals reach the two slots below.
    PreferenceData data = iWatch.preferences->getData();
    iWatch.preferences->GetEndomondoTokens(data.endomondoToken, data.endomondoTokenSecret);
    auto* registration = new RegisterDeviceEndomondo(iWatch.configService, iWatch.muid(), data, iWatch.device, this);
    connect(registration, &RegisterDeviceEndomondo::registerDeviceEndomondoError, this,
            &WatchMainWindow::onRegisterDeviceEndomondoError);
    connect(registration, &RegisterDeviceEndomondo::registeredDeviceEndomondo, this,
            &WatchMainWindow::onRegisteredDeviceEndomondo);
    Logger::LogInformation(where, QStringLiteral("Register device with Endomondo"));
    registration->StartRegistration();
}

void WatchMainWindow::onRegisteredDeviceEndomondo(QString aDeviceId)
{
    Logger::LogInformation("WatchMainWindow::onRegisteredDeviceEndomondo",
                           QStringLiteral("Registered %1").arg(aDeviceId));
    // The finished registration object is released before the row check, so it is dealt with even
    // when the row is already gone.
    releaseObject(sender());
    TarrowExporterItem* row = iExporterItems.value(ENDOMONDO);
    if (!row)
        return;
    // The device id is stored and saved only while preferences exist. Without them the spinner
    // stops but the row is never enabled.
    if (iWatch.preferences)
    {
        iWatch.preferences->EndomondoRegisteredDevice(aDeviceId);
        WriteUserPreferences();
        row->stopSpinner();
        row->enableItem();
        return;
    }
    row->stopSpinner();
}

void WatchMainWindow::onRegisterDeviceEndomondoError(QString aErrStr)
{
    Logger::LogInformation("WatchMainWindow::onRegisterDeviceEndomondoError", aErrStr);
    releaseObject(sender());
    // Failure takes the same path as a failed sign-in: the spinner stops, and the row is deleted
    // unless the window went away with the dialog.
    const WatchExporterSetup::Dialog dialog = WatchExporterSetup::endomondoRegistrationFailed();
    showExporterError(ENDOMONDO, dialog.title, dialog.text);
}
