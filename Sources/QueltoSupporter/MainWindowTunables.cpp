// The tray controller's tunables from the Environment section of prefs.ini: applyTunables and
// applyNumber, readPreferencesNumberList, and createUploadObjects, which makes the pending-uploads
// store and its uploader among the tunables (rows C11 to C13).
#include "MainWindow.h"

#include "KeptActivities.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadAndSaverRequest.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/QNetworkReplyWrapper.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/ExportRequestBramble.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/FirmwareChecker.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GetUserRequestMMF.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/ManifestServiceManager.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateChecker.h"

#include <QThread>

namespace
{
// The prefs.ini section that holds every key read in this file.
const QString ENVIRONMENT = QStringLiteral("Environment");
}

// Every key is optional. An absent key calls no setter, so that class keeps whatever value it
// already had. Order matters twice: the home path must be applied before createUploadObjects, and
// the golf-map keys must come after the manifest keys.
void MainWindow::applyTunables()
{
    applyNumber("EphemerisDays", {&ConfigService::setEphemerisDays});
    // One value reaches every listed setter. For example, GetUserRetries=3 gives 3 to both kinds
    // of GetUser request.
    applyNumber("GetUserRetries", {&GetUserRequestStridely::SetRetryAttempts, &GetUserRequestMMF::SetRetryAttempts});
    applyNumber("GetUserTimeoutSecs", {&GetUserRequestStridely::SetTimeoutSecs});
    applyNumber("GetUserRetryGapSecs",
                {&GetUserRequestStridely::SetRetryGapSeconds, &GetUserRequestMMF::SetRetryGapSeconds});
    // Handed on even when absent, as an empty list; each setter reads the key for itself.
    const QString pollGaps = QStringLiteral("FWSUploadPollGaps");
    // The key is read once for each request type. For example, "5,10,0,x" gives {5,10} to both.
    ExportRequestBramble::setPollGaps(readPreferencesNumberList(ENVIRONMENT, pollGaps));
    UploadFilesRequest::setPollGaps(readPreferencesNumberList(ENVIRONMENT, pollGaps));
    applyNumber("FWSUploadTimeoutSecs",
                {&ExportRequestBramble::setTimeoutSeconds, &UploadFilesRequest::setTimeoutSeconds});
    applyNumber("FWSUploadRetryCount", {&UploadFilesRequest::setRetryCount});
    applyNumber("FWSUploadRetryRecoverCount",
                {&ExportRequestBramble::setNumRecoverRetries, &UploadFilesRequest::setNumRecoverRetries});
    applyNumber("FWSManifestPollGapSecs", {&ManifestServiceManager::setPollGapSeconds});
    applyNumber("FWSManifestTimeoutSecs", {&ManifestServiceManager::setTimeoutSeconds});
    applyNumber("FWSManifestRetryNetworkCount", {&ManifestServiceManager::setNumNetworkRetries});
    applyNumber("FWSManifestReReadCount", {&ManifestUploader::setNumReadRetries});
    applyNumber("FWSManifestMaxActiveDownloads", {&ManifestServiceManager::setMaxActiveDownloads});
    applyNumber("RequestResendDelaySecs", {&QNetworkReplyWrapper::setResendDelaySecs});
    applyNumber("RequestResendCount", {&QNetworkReplyWrapper::setResendCount});
    // The pending-uploads store lives under the activity home, so it is made right after.
    QString homePath;
    // The home path changes only when the key is present. Otherwise ExportHelper keeps its current
    // base dir, which createUploadObjects reads next.
    if (TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("ActivityHomePath"), homePath))
        ExportHelper::setHomePath(homePath);
    createUploadObjects();
    // The golf maps' pair sets the manifests' two settings again, so it wins when both are there.
    applyNumber("FWSGolfMapTimeoutSecs", {&ManifestServiceManager::setTimeoutSeconds});
    applyNumber("FWSGolfMapRetryNetworkCount", {&ManifestServiceManager::setNumNetworkRetries});
    applyNumber("StridelyUpdateCheckTimeoutSecs", {&TarrowUpdateChecker::setTimeoutSeconds});
    applyNumber("StridelyUpdateCheckRetryCount", {&TarrowUpdateChecker::setNumNetworkRetries});
    applyNumber("FirmwareDownloadTimeoutSecs", {&FirmwareUpdater::setTimeoutSeconds});
    applyNumber("FirmwareCheckTimeoutSecs", {&FirmwareChecker::setTimeoutSeconds});
    applyNumber("DASRequestTimeoutSecs", {&DownloadAndSaverRequest::setTimeoutSecs});
    applyNumber("NetworkDefaultTimeoutSecs", {&INetworkRequest::setTimeoutSecsDefault});
    applyNumber("NetworkDefaultRetryCount", {&INetworkRequest::setRetryCountDefault});
}

// An absent key returns before any setter runs. A present key is parsed as base 10 only, so "12s"
// or "0x10" fail the parse.
void MainWindow::applyNumber(const char* key, std::initializer_list<void (*)(int)> setters)
{
    QString text;
    if (!TarrowIni::GetKeyValue(ENVIRONMENT, QLatin1String(key), text))
        return;
    bool ok = false;
    // "45" gives 45. "4.5" fails, and 0 then goes to every setter, in list order.
    int value = text.toInt(&ok, 10);
    if (!ok)
    {
        // Counts as 0, as it always has; the user is told which key it was.
        Logger::LogWarning(
            "MainWindow::applyNumber",
            QStringLiteral("prefs.ini [Environment] %1 is not a number: counts as 0").arg(QLatin1String(key)));
        value = 0;
    }
    for (const auto setter : setters)
        setter(value);
}

// Each of the three parts is guarded, so calling applyTunables again creates nothing twice. The
// store comes first because both the sweep and the uploader are given it.
void MainWindow::createUploadObjects()
{
    if (iPendingUploadsStore == nullptr)
    {
        // The base dir is read at this moment, which is why ActivityHomePath is applied before
        // this call.
        iPendingUploadsStore = new PendingUploadsStore(ExportHelper::getBaseDir());
        auto* thread = new QThread();
        iPendingUploadsThread = thread;
        // After the move, calls queued to the store run in that thread's event loop.
        iPendingUploadsStore->moveToThread(thread);
        // clang-format off
        link("C11", iPendingUploadsStore, &QObject::destroyed, thread, &QThread::quit);
        link("C12", thread,               &QThread::finished,  thread, &QObject::deleteLater);
        // clang-format on
    }
    if (iLeftoverSweep.isNull())
    {
        // Thousands of day folders must not hold up the window.
        const QString kept = KeptActivities::folderBeside(iPendingUploadsStore);
        iLeftoverSweep = QThread::create([kept] {
            // Opening the kept activities' store sweeps it; a watch window may open it later.
            const KeptActivities opened(kept);
            ExportHelper::removeLeftoverTemporaries();
        });
        // The sweep runs at low priority so it competes less with the window's work.
        iLeftoverSweep->start(QThread::LowPriority);
    }
    if (iUploader == nullptr)
    {
        // The Uploader is parented to this and shares the one pending-uploads store with every
        // watch window.
        iUploader = new Uploader(iPendingUploadsStore, this);
        link("C13", iUploader, &Uploader::uploaderProgress, this, &MainWindow::onUploaderProgress);
    }
}

// The value is split on commas and each part is parsed in base 10. Parts that are zero or fail to
// parse are logged and dropped. An absent key gives an empty vector. For example, "5,0,abc,20"
// gives {5,20}.
QVector<int> MainWindow::readPreferencesNumberList(const QString& section, const QString& key) const
{
    QVector<int> numbers;
    QString text;
    if (!TarrowIni::GetKeyValue(section, key, text))
        return numbers;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts)
    {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        if (ok && number != 0)
        {
            Logger::LogInformation("MainWindow::readPreferencesNumberList",
                                   QStringLiteral("Adding %1 value %2").arg(key).arg(number));
            numbers << number;
        }
        else
        {
            Logger::LogInformation("MainWindow::readPreferencesNumberList",
                                   QStringLiteral("Ignoring %1 value %2").arg(key, part));
        }
    }
    return numbers;
}
