// The tray controller and the shell's own dialogs: the crash reports (onSubmitCrashReports with
// row D1, onMinidumpUploadFinished, onCancelSubmitCrashReports, deleteCrashReports,
// releaseCrashDialog), the registry clean-up (onRegistryCleanup, onCancelCleanup), the preferences
// as the current dialog (onEditPreferences with rows P1 to P3, onStorePreferences, onCloseDialog,
// onClosePreferencesDialog, onPreferencesLinkClicked, onLinkClicked, ShowDialogAndFixGeometry,
// CloseAndDeleteDialog) and the interface language (onLocaleReady, HandleUILanguageChange).
#include "MainWindow.h"

#include "CrashLogBundler.h"
#include "LicensesViewerDialog.h"
#include "PreferencesDialog.h"
#include "RegistryCleanupDialog.h"
#include "SubmitCrashDialog.h"
#include "WatchMainWindow.h"

#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/MinidumpUploader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

// Crash reports.

void MainWindow::releaseCrashDialog()
{
    if (iSubmitCrashDialog == nullptr)
        return;
    QObject::disconnect(iSubmitCrashDialog, nullptr, this, nullptr);
    iSubmitCrashDialog->deleteLater();
    iSubmitCrashDialog = nullptr;
}

void MainWindow::onSubmitCrashReports(QList<QString> aFiles)
{
    Logger::LogInformation("MainWindow::onSubmitCrashReports", QStringLiteral("%1 files").arg(aFiles.size()));
    releaseCrashDialog();
    // The uploader goes when it has said which files may go (onMinidumpUploadFinished).
    auto* uploader = new MinidumpUploader(aFiles, iConfigService, QString(), this);
    link("D1", uploader, &MinidumpUploader::finished, this, &MainWindow::onMinidumpUploadFinished);
    uploader->StartUpload();
}

void MainWindow::onMinidumpUploadFinished(QList<QString> aFiles)
{
    Logger::LogEntry("MainWindow::onMinidumpUploadFinished");
    if (sender() != nullptr)
        sender()->deleteLater();
    deleteCrashReports(aFiles);
}

void MainWindow::onCancelSubmitCrashReports(QList<QString> aFiles)
{
    Logger::LogEntry("MainWindow::onCancelSubmitCrashReports");
    releaseCrashDialog();
    deleteCrashReports(aFiles);
}

void MainWindow::deleteCrashReports(const QList<QString>& aFiles)
{
    // The bundler removes only what lies in its dump folder, whatever the list names.
    if (iCrashLogBundler != nullptr)
        iCrashLogBundler->deleteReports(aFiles, QLatin1String(CRASH_TEXT_SUFFIX), "MainWindow::deleteCrashReports");
}

// The registry clean-up.

void MainWindow::onRegistryCleanup()
{
    Logger::LogEntry("MainWindow::onRegistryCleanup");
    iRegistryCleanupDialog->close();
    // Runs on its own; the offer comes back at an arrival once it ended and the keys are still many.
    iRegistryCleanupDialog->runCleanupProgram();
}

void MainWindow::onCancelCleanup()
{
    Logger::LogEntry("MainWindow::onCancelCleanup");
    iRegistryCheckEnabled = false;
    iRegistryCleanupDialog->close();
}

// The preferences and the current dialog.

void MainWindow::onEditPreferences()
{
    Logger::LogEntry("MainWindow::onEditPreferences");
    const PreferencesDialog::VersionInfo info{SystemConfig::ApplicationVersion(), QString(), false, false};
    // It shows itself.
    auto* dialog = new PreferencesDialog(TarrowIni::GetPreferences(), &info, this);
    dialog->installEventFilter(this);
    using M = MainWindow;
    using P = PreferencesDialog;
    // clang-format off
    link("P1", dialog, &P::store,       this, &M::onStorePreferences);
    link("P2", dialog, &P::closeDialog, this, &M::onClosePreferencesDialog);
    link("P3", dialog, &P::linkClicked, this, &M::onPreferencesLinkClicked);
    // clang-format on
    ShowDialogAndFixGeometry(dialog);
}

void MainWindow::onStorePreferences()
{
    const char* const where = "MainWindow::onStorePreferences";
    Logger::LogEntry(where);
    auto* dialog = qobject_cast<PreferencesDialog*>(sender());
    if (dialog == nullptr)
    {
        Logger::LogWarning(where, QStringLiteral("No preferences dialog => nothing stored"));
    }
    // A changed locale is announced from here (onLocaleReady), before the restart.
    else if (!TarrowIni::SetPreferences(dialog->getPreferences()))
    {
        Logger::LogError(0, where, QStringLiteral("Could not write %1").arg(TarrowIni::GetFileName()));
    }
    CloseAndDeleteDialog();
    onRestartApplication();
}

void MainWindow::onCloseDialog() { CloseAndDeleteDialog(); }
void MainWindow::onClosePreferencesDialog() { CloseAndDeleteDialog(); }

void MainWindow::onPreferencesLinkClicked(const QString& aLink)
{
    Logger::LogInformation("MainWindow::onPreferencesLinkClicked", aLink);
    CloseAndDeleteDialog();
    if (aLink == QLatin1String(PreferencesDialog::LICENSING_LINK))
        bringForward(iLicensesViewerDialog);
    else
        onShowWebPage(aLink);
}

void MainWindow::onLinkClicked(const QString& aLink) { onPreferencesLinkClicked(aLink); }

void MainWindow::ShowDialogAndFixGeometry(QWidget* aDialog)
{
    if (aDialog == nullptr)
        return;
    Logger::LogInformation("MainWindow::ShowDialogAndFixGeometry", aDialog->objectName());
    if (aDialog != iCurrentDialog)
        CloseAndDeleteDialog();
    iCurrentDialog = aDialog;
    auto* round = qobject_cast<RoundDialog*>(aDialog);
    if (round != nullptr && iTrayIcon != nullptr)
        round->placeAt(iTrayIcon->geometry());
}

void MainWindow::CloseAndDeleteDialog()
{
    const char* const where = "MainWindow::CloseAndDeleteDialog";
    if (iCurrentDialog == nullptr)
    {
        Logger::LogTrace(where, QStringLiteral("No dialog to close."));
        return;
    }
    QWidget* const dialog = iCurrentDialog;
    // Cleared first: nothing that closing sets off finds it current.
    iCurrentDialog = nullptr;
    Logger::LogInformation(where, dialog->objectName());
    // Its own rejected-to-closeDialog among them, so that closing it says nothing more.
    QObject::disconnect(dialog, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, dialog, nullptr);
    dialog->close();
    dialog->deleteLater();
}

// The interface language.

void MainWindow::onLocaleReady()
{
    for (QTranslator* translator : qAsConst(iTranslators))
    {
        QCoreApplication::removeTranslator(translator);
        translator->deleteLater();
    }
    iTranslators.clear();
    const QString locale = Locales::instance()->getLocale();
    Logger::LogInformation("MainWindow::onLocaleReady", QStringLiteral("New locale: %1").arg(locale));
    iTranslators = SystemConfig::InstallTranslators(locale);
}

std::optional<QString>& MainWindow::rememberedLocale()
{
    static std::optional<QString> locale;
    return locale;
}

void MainWindow::HandleUILanguageChange()
{
    const char* const where = "MainWindow::HandleUILanguageChange";
    const QString locale = Locales::instance()->getLocale();
    std::optional<QString>& remembered = rememberedLocale();
    if (!remembered)
        remembered = locale;
    if (locale == *remembered)
    {
        Logger::LogInformation(where, QStringLiteral("Same locale: %1").arg(locale));
        return;
    }
    remembered = locale;
    // Taken first: a window restarts its watch at once when the watch is not busy, and what that
    // sets off must not change the records while they are walked.
    QList<QPointer<WatchMainWindow>> windows;
    for (const ConnectedWatch& watch : qAsConst(iWatches))
    {
        if (watch.iWatchWindow != nullptr)
            windows << watch.iWatchWindow;
    }
    for (const QPointer<WatchMainWindow>& window : qAsConst(windows))
    {
        if (window.isNull())
            continue;
        Logger::LogInformation(where, QStringLiteral("Set restart required"));
        window->SetRestartRequired();
    }
}
