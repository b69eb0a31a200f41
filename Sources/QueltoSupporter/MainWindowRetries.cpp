// The tray controller's retry uploaders and the watches' preferences (createRetryUploaders,
// checkCreateRetryUploader, onUpdatePrefsData, onUpdateRetryExporterPrefsData), and stored
// activity files processed again (onMessageReceived, onReloadWorkout, onReprocessFile).
#include "MainWindow.h"

#include "WatchMainWindow.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowExport/Uploader.h"
#include "Tether/DirListTracker.h"
#include "Tether/FitnessFileInfo.h"

#include <QFile>
#include <QMessageBox>

namespace
{
// Each warning of a re-processing request shows once at a time: its box runs a nested loop in
// which a further request may arrive.
bool sNotReadyWarningOpen = false;
// A separate flag per warning, so an open no-watch box does not keep the not-ready box from
// showing.
bool sNoWatchWarningOpen = false;

// exec blocks in a nested event loop; the flag stays set until the box closes, so a call for the
// same flag meanwhile returns at once.
void showWarningOnce(bool& aOpen, QWidget* aParent, const QString& aTitle, const QString& aText)
{
    if (aOpen)
        return;
    aOpen = true;
    QMessageBox box(QMessageBox::Warning, aTitle, aText, QMessageBox::Ok, aParent);
    box.exec();
    aOpen = false;
}
}

// Retry uploaders and preferences.

void MainWindow::createRetryUploaders()
{
    Logger::LogEntry("MainWindow::createRetryUploaders");
    // Ids with pending uploads in the store come first, then each watch with a window not yet
    // listed, so every id gets exactly one checkCreateRetryUploader call.
    QList<SessionID> watches;
    if (iUploader != nullptr && iUploader->getUploadsStore() != nullptr)
    {
        const QStringList muids = iUploader->getUploadsStore()->getMUIDs();
        for (const QString& muid : muids)
            watches << SessionID(muid.toStdWString());
    }
    for (auto watch = iWatches.constBegin(); watch != iWatches.constEnd(); ++watch)
    {
        if (watch->iWatchWindow != nullptr && !watches.contains(watch.key()))
            watches << watch.key();
    }
    for (const SessionID& id : qAsConst(watches))
        checkCreateRetryUploader(id);
}

void MainWindow::checkCreateRetryUploader(const SessionID& aID)
{
    const char* const where = "MainWindow::checkCreateRetryUploader";
    const QString muid = muidOf(aID);
    // value() on a missing id yields a default record, so an unknown watch reads as having no
    // uploader without being inserted.
    RetryUploader* uploader = iKeptWatches.value(aID).iRetryUploader;
    if (uploader != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("%1: Already have RetryUploader").arg(muid));
    }
    else if (iConfigService != nullptr && iConfigService->isConfigured())
    {
        Logger::LogInformation(where, QStringLiteral("%1: Create RetryUploader").arg(muid));
        // The minimum gaps come from the Environment section of the preferences and go to the
        // uploader as a list.
        const QVector<int> gaps = readPreferencesNumberList(QStringLiteral("Environment"),
                                                            QStringLiteral("RetryUploadMinGaps"));
        uploader = new RetryUploader(muid, iUploader, gaps.toList(), this);
        // Kept per watch in iKeptWatches, so a later call for the same id finds it and creates no
        // second one.
        iKeptWatches[aID].iRetryUploader = uploader;
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("%1: Will create RetryUploader once configured").arg(muid));
    }
    // The window gets the uploader on every call, a null one too while the service is not
    // configured.
    if (WatchMainWindow* window = windowOf(aID))
        window->setRetryUploader(uploader);
}

void MainWindow::onUpdatePrefsData(const SessionID& aID, const QByteArray& aPrefsFile)
{
    const char* const where = "MainWindow::onUpdatePrefsData";
    Logger::LogEntry(where);
    // An empty file leaves any earlier preference data of the watch as it was.
    if (aPrefsFile.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("Got a NULL preference"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("The preferences read successfully"));
    PreferenceData preferences;
    populatePreferenceData(preferences, aPrefsFile);
    // operator[] creates the record when the watch has none.
    iWatches[aID].iPreferenceData = preferences;
}

void MainWindow::onUpdateRetryExporterPrefsData(const SessionID& aID, const QString&, const QByteArray& aPrefsFile)
{
    // Without a retry exporter nothing is parsed or stored.
    if (iRetryExporter == nullptr)
        return;
    PreferenceData preferences;
    populatePreferenceData(preferences, aPrefsFile);
    // A watch the controller has no description of stands as an empty one.
    ConnectedWatch& watch = iWatches[aID];
    // The default info is stored in the record, so later reads of it find a value.
    if (!watch.iDeviceInfo)
        watch.iDeviceInfo = FitnessDeviceInfo();
    iRetryExporter->onUpdatePreferenceData(*watch.iDeviceInfo, preferences);
}

// Stored activity files processed again.

void MainWindow::onMessageReceived(const QString& aMessage)
{
    Logger::LogInformation("MainWindow::onMessageReceived", aMessage);
    onReloadWorkout(aMessage);
}

void MainWindow::onReloadWorkout(const QString& aFilename)
{
    const char* const where = "MainWindow::onReloadWorkout";
    Logger::LogInformation(where, aFilename);
    if (aFilename.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("no file name specified"));
        return;
    }
    // The watches whose preferences were read, in key order.
    QList<SessionID> withPreferences;
    for (auto watch = iWatches.constBegin(); watch != iWatches.constEnd(); ++watch)
    {
        if (watch->iPreferenceData)
            withPreferences << watch.key();
    }
    // With one watch that has preferences it is taken directly; with several, the third-from-last
    // path part names the watch: home/Runner/Day1/run.bin splits into four parts and gives Runner.
    bool found = false;
    SessionID chosen;
    if (withPreferences.size() == 1)
    {
        chosen = withPreferences.first();
        found = true;
    }
    else if (withPreferences.size() > 1)
    {
        // A stored activity lies in <watch name>/<date>/<file> under the activities home.
        const QStringList parts = aFilename.split(QLatin1Char('/'));
        // A path of two parts or fewer holds no watch name, so no watch is chosen.
        if (parts.size() > 2)
        {
            const QString name = parts.at(parts.size() - 3);
            Logger::LogInformation(where, QStringLiteral("Search for watch: %1").arg(name));
            for (const SessionID& id : qAsConst(withPreferences))
            {
                // The first watch in key order whose name matches wins.
                if (iWatches.value(id).iPreferenceData->watchName == name)
                {
                    chosen = id;
                    found = true;
                    break;
                }
            }
        }
    }

    // A chosen watch must still be connected and have a window; otherwise the no-watch warning is
    // shown.
    const ConnectedWatch* watch = found ? connected(chosen) : nullptr;
    WatchMainWindow* window = watch != nullptr ? watch->iWatchWindow : nullptr;
    if (window == nullptr)
    {
        // The log line is skipped while that box is open, just like the box itself.
        if (!sNoWatchWarningOpen)
            Logger::LogInformation(where, tr("No watch found"));
        showWarningOnce(sNoWatchWarningOpen, this, tr("Re-process Activity"),
                        tr("One watch must be connected to re-process an activity file"));
        return;
    }
    // A watch without device info is judged by default info.
    if (watch->iDeviceInfo.value_or(FitnessDeviceInfo()).isGolfDevice())
    {
        Logger::LogInformation(where, QStringLiteral("Can't reprocess QLBIN using Golf watch"));
        return;
    }
    // Only an idle window takes the request; any other state gets the wait-until-charging warning.
    if (!window->isIdle())
    {
        Logger::LogInformation(where, QStringLiteral("Not charging"));
        showWarningOnce(sNotReadyWarningOpen, this, tr("Re-process Activity"),
                        tr("Watch not ready to re-process. Please wait until it is charging."));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Signal reprocess"));
    // The window's activity count grows by one for the re-processed file before the watch is set
    // to exporting and the request is emitted.
    window->AdjustActivityCount(1);
    onSetExportingActivities(chosen);
    emit reprocessFile(chosen, QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()), aFilename);
}

// Reads the whole file, stores the bytes with DirListTracker under the session's wide id, routes
// them by aFileID as if read from the watch, then emits them.
void MainWindow::onReprocessFile(const SessionID& aID, const QString& aFileID, const QString& aFilename)
{
    const char* const where = "MainWindow::onReprocessFile";
    QFile file(aFilename);
    if (!file.open(QIODevice::ReadOnly))
    {
        Logger::LogInformation(where, QStringLiteral("Failed to open %1 (id %2)").arg(aFilename, aFileID));
        // A file that cannot be opened sends the watch back to charging, leaving the exporting
        // state set by onReloadWorkout.
        onSetCharging(aID);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Reprocess %1 (id %2)").arg(aFilename, aFileID));
    const QByteArray bytes = file.readAll();
    DirListTracker::store(aID.getUniqueWString(), bytes);
    onSessionFileReady(aID, aFileID, bytes);
    emit reprocessFileReady(aID, aFileID, bytes);
}
