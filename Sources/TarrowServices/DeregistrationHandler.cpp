/*
 * Deregisters one watch session through Tether. Each run deletes the preferences file; when the
 * firmware info says the configuration was read, it also downloads the two settings files from
 * their matching firmware URLs and writes them to the watch. Four collections track the
 * outstanding work (iDownloads maps each reply to its file id and timer, plus iDownloadedFiles,
 * iPendingWrites and iDeleteFiles), and checkFinished emits deregisterComplete only when all four
 * are empty. Tether's write, delete and error signals cross entries off. Any failed download,
 * timeout or watch error clears all four through forceFinished with an error result.
 */
#include "TarrowServices/DeregistrationHandler.h"

#include "TarrowServices/UpdateResult.h"
#include "TarrowServices/WatchDownload.h"
#include "TarrowServices/WatchFileIds.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QTimer>

// Shared by all instances; changing it affects only downloads started afterwards.
int DeregistrationHandler::sTimeoutSecs = 60;

namespace
{
QString idText(unsigned int aId) { return QString::fromStdString(FitnessFileInfo::GetIdText(aId)); }

// The settings files, in the order they are fetched.
QStringList settingsFiles() { return {idText(FitnessFileInfo::SETTINGS_ID + 1), idText(FitnessFileInfo::SETTINGS_ID)}; }

void releaseTimer(QTimer* aTimer)
{
    // Disconnecting first keeps a pending timeout from reaching the handler after release.
    aTimer->disconnect();
    aTimer->stop();
    // Released from its own timeout() too, so never deleted in place.
    aTimer->deleteLater();
}
}  // namespace

DeregistrationHandler::DeregistrationHandler(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent), iSessionID(aID), iTether(aTether)
{
    // The wanted list is set once here and reused by every run.
    if (iWantedFiles.isEmpty())
        iWantedFiles = settingsFiles();
    if (iDeleteFiles.isEmpty())
        iDeleteFiles.append(idText(FitnessFileInfo::PREFERENCES_ID));
    if (iTether)
    {
        connect(iTether, &Tether::sessionWroteFile, this, &DeregistrationHandler::onWroteFile);
        connect(iTether, &Tether::sessionDeletedFile, this, &DeregistrationHandler::onFileDeleted);
        connect(iTether, &Tether::sessionError, this, &DeregistrationHandler::onSessionError);
    }
}

DeregistrationHandler::~DeregistrationHandler()
{
    // Each outstanding reply is disconnected before the abort, so nothing the abort emits reaches
    // this object's slots.
    for (auto it = iDownloads.begin(); it != iDownloads.end(); ++it)
    {
        INetworkReply* reply = it.key();
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    iDownloads.clear();
    // Replies given up on earlier are children still: quiet them before they go with this object.
    for (INetworkReply* reply : findChildren<INetworkReply*>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(reply, nullptr, this, nullptr);
}

void DeregistrationHandler::start(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                                  const FirmwareChecker::FirmwareUpdateInfo& aInfo)
{
    const char* where = "DeregistrationHandler::start";
    Q_UNUSED(aDevice);
    if (iDeregistering)
    {
        Logger::LogInformation(where, QStringLiteral("Deregistration already in progress"));
        return;
    }
    iDeregistering = true;
    iDownloads.clear();
    iDownloadedFiles.clear();
    iPendingWrites.clear();
    // Every run deletes the preferences file again, so that every run has something to await.
    iDeleteFiles = QStringList{idText(FitnessFileInfo::PREFERENCES_ID)};
    iConfigService = aConfigService;

    // Deletions are requested before any download; onFileDeleted confirms them.
    for (const QString& fileId : iDeleteFiles)
    {
        Logger::LogInformation(where, QStringLiteral("Delete file request for %1").arg(fileId));
        if (iTether)
            iTether->onDeleteFile(iSessionID, fileId);
    }

    // Without configRead, the run waits only for the deletion.
    if (!aInfo.configRead)
    {
        Logger::LogInformation(where, QStringLiteral("De-registration keeping settings files"));
        return;
    }

    for (const QString& fileId : iWantedFiles)
    {
        QString url;
        // The first URL that ends with the id's text in any letter case is used.
        for (const QString& candidate : aInfo.firmwareUrls)
        {
            if (candidate.endsWith(fileId, Qt::CaseInsensitive))
            {
                url = candidate;
                break;
            }
        }
        // A file without a URL is logged and skipped; it does not fail the run.
        if (url.isEmpty())
        {
            Logger::LogError(0, where, QStringLiteral("Failed to find firmware url for %1").arg(fileId));
            continue;
        }
        Logger::LogInformation(where, QStringLiteral("File %1 => url %2").arg(fileId, url));
        startDownload(fileId, url);
    }
    // If nothing was downloaded, report type 6 is sent. The run ends here only if nothing is
    // outstanding; otherwise the last confirmation finishes it with OK.
    if (iDownloads.isEmpty())
        report(6, QString());
    checkFinished(UpdateResult::OTHER_ERROR);
}

void DeregistrationHandler::startDownload(const QString& aFileId, const QString& aUrl)
{
    INetworkAccessManager* access = iConfigService ? iConfigService->getNetworkAccess() : nullptr;
    // Without a config service or network access, no entry is added to iDownloads, so this file is
    // simply not fetched.
    if (access == nullptr)
    {
        Logger::LogError(0, "DeregistrationHandler::startDownload",
                         QStringLiteral("No network access for %1").arg(aFileId));
        return;
    }
    QNetworkRequest request = iConfigService->getRequest(aUrl, QString(), QString(), false);
    // The network layer ends a silent transfer on its own; it must not speak before our timer.
    request.setTransferTimeout(sTimeoutSecs * 1000 + 10000);
    INetworkReply* reply = access->get(request);
    if (reply == nullptr)
    {
        Logger::LogError(0, "DeregistrationHandler::startDownload",
                         QStringLiteral("Request could not be sent for %1").arg(aFileId));
        return;
    }
    // Ours to release; a child, so that one given up on still goes with this object.
    reply->setParent(this);
    // releaseTimer is the shared pointer's deleter, so the timer goes when the last copy of the
    // entry goes, whether from the map or from a local copy.
    Download entry{aFileId, QSharedPointer<QTimer>(new QTimer(), releaseTimer)};
    entry.timer->setSingleShot(true);
    connect(entry.timer.data(), &QTimer::timeout, this, &DeregistrationHandler::onDownloadTimedout);
    entry.timer->start(sTimeoutSecs * 1000);
    iDownloads.insert(reply, entry);
    // The entry is inserted before finished is connected, so the reply handler can always find it.
    connect(reply, &INetworkReply::finished, this, &DeregistrationHandler::onDownloadReply);
}

void DeregistrationHandler::onDownloadReply()
{
    const char* where = "DeregistrationHandler::onDownloadReply";
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr)
        return;
    auto it = iDownloads.find(reply);
    if (it == iDownloads.end())
    {
        Logger::LogError(0, where, QStringLiteral("Unknown reply received"));
        reply->deleteLater();
        emit downloadError(iSessionID, QStringLiteral("Unknown reply received"));
        return;
    }
    // The copy keeps the file id and timer alive after the map entry is erased.
    const Download entry = it.value();
    entry.timer->stop();
    iDownloads.erase(it);
    // deleteLater leaves the reply usable for the rest of this call, so readAll below still works.
    reply->deleteLater();

    const QByteArray body = reply->readAll();
    // refusal returns empty for a usable reply; otherwise it returns the reason text.
    const QString why = WatchDownload::refusal(*reply, body);
    if (why.isEmpty())
    {
        Logger::LogInformation(where,
                               QStringLiteral("Got firmware file %1 (%2 bytes)").arg(entry.fileId).arg(body.size()));
        iDownloadedFiles.append(qMakePair(entry.fileId, body));
        // Writes begin only once the last download has answered.
        checkStartWriteDownloads();
        return;
    }
    Logger::LogInformation(where, why);
    emit downloadError(iSessionID, QStringLiteral("Firmware file %1. Failed %2").arg(entry.fileId, why));
    // A single failed download ends the whole run with report type 7 and a network error.
    report(7, why);
    forceFinished(UpdateResult::NETWORK_ERROR);
}

void DeregistrationHandler::onDownloadTimedout()
{
    const char* where = "DeregistrationHandler::onDownloadTimedout";
    Logger::LogInformation(where, QStringLiteral("Find downloads entry"));
    for (auto it = iDownloads.begin(); it != iDownloads.end(); ++it)
    {
        // The entry is found by comparing each timer with sender(). Erasing it drops the last copy
        // of the timer, and releaseTimer defers that deletion, so this is safe inside the timer's
        // own timeout.
        if (it.value().timer.data() != sender())
            continue;
        Logger::LogInformation(where, QStringLiteral("Found entry => remove"));
        // The reply stays: should it still come, it is an unknown one.
        iDownloads.erase(it);
        report(8, QString());
        forceFinished(UpdateResult::NETWORK_ERROR);
        return;
    }
    Logger::LogError(0, where, QStringLiteral("Failed to find iDownloads entry"));
}

void DeregistrationHandler::checkStartWriteDownloads()
{
    // Waits until every download has answered, then sends all writes and moves their ids to
    // iPendingWrites.
    if (!iDownloads.isEmpty())
        return;
    for (const auto& file : iDownloadedFiles)
    {
        Logger::LogInformation("DeregistrationHandler::checkStartWriteDownloads",
                               QStringLiteral("Write firmware: %1 (%2 bytes").arg(file.first).arg(file.second.size()));
        if (iTether)
            iTether->onWriteFile(iSessionID, file.first, file.second);
        iPendingWrites.append(file.first);
    }
    iDownloadedFiles.clear();
}

void DeregistrationHandler::onWroteFile(const SessionID& aID, const QString& aFileID)
{
    // Confirmations from other sessions, or arriving when no run is active, are ignored, as are
    // files not awaited.
    if (!iDeregistering || aID != iSessionID)
        return;
    const int index = WatchFileIds::indexOfConfirmed(iPendingWrites, aFileID);
    if (index < 0)
        return;
    Logger::LogInformation("DeregistrationHandler::onWroteFile",
                           QStringLiteral("Wrote firmare file: %1").arg(iPendingWrites.at(index)));
    iPendingWrites.removeAt(index);
    // Each confirmation tries to finish the run; it completes with OK only on the last one.
    checkFinished(UpdateResult::OK);
}

void DeregistrationHandler::onFileDeleted(const SessionID& aID, const QString& aFileID)
{
    if (!iDeregistering || aID != iSessionID)
        return;
    const int index = WatchFileIds::indexOfConfirmed(iDeleteFiles, aFileID);
    if (index < 0)
        return;
    Logger::LogInformation("DeregistrationHandler::onFileDeleted",
                           QStringLiteral("Deleted file: %1").arg(iDeleteFiles.at(index)));
    iDeleteFiles.removeAt(index);
    checkFinished(UpdateResult::OK);
}

void DeregistrationHandler::onSessionError(const SessionError& aError)
{
    if (!iDeregistering || aError.getID() != iSessionID)
        return;
    const char* where = "DeregistrationHandler::onSessionError";
    QStringList* files = nullptr;
    QString text;
    // Only write and delete errors for awaited files end the run; all other error types are
    // ignored.
    if (aError.getType() == SessionError::WRITE_FILE)
    {
        files = &iPendingWrites;
        text = QStringLiteral("Write error for file: %1 (%2)");
    }
    else if (aError.getType() == SessionError::DELETE_FILE)
    {
        files = &iDeleteFiles;
        text = QStringLiteral("Delete error for file: %1 (%2)");
    }
    else
    {
        return;
    }
    const int index = WatchFileIds::indexOfConfirmed(*files, aError.getFileID());
    if (index < 0)
        return;
    Logger::LogInformation(where, text.arg(files->at(index), aError.getInfoStr()));
    files->removeAt(index);
    // The watch error sends report type 9, then the run is given up with WATCH_ERROR.
    report(9, aError.getInfoStr());
    forceFinished(UpdateResult::WATCH_ERROR);
}

void DeregistrationHandler::checkFinished(int aResult)
{
    // The run is complete only when no download, unwritten file, pending write or pending delete
    // remains.
    if (!iDownloads.isEmpty() || !iDownloadedFiles.isEmpty() || !iPendingWrites.isEmpty() || !iDeleteFiles.isEmpty())
        return;
    Logger::LogInformation("DeregistrationHandler::checkFinished",
                           QStringLiteral("Finished update %1").arg(QLatin1String(UpdateResult::text(aResult))));
    // The flag is cleared before the emit, so a slot connected to deregisterComplete may start a
    // new run.
    iDeregistering = false;
    emit deregisterComplete(iSessionID, aResult);
}

void DeregistrationHandler::forceFinished(int aResult)
{
    Logger::LogInformation("DeregistrationHandler::forceFinished",
                           QStringLiteral("%1 => give up").arg(QLatin1String(UpdateResult::text(aResult))));
    // The replies stay: late ones are unknown ones.
    iDownloads.clear();
    iDownloadedFiles.clear();
    iPendingWrites.clear();
    iDeleteFiles.clear();
    // With everything cleared, this always emits deregisterComplete with the given result.
    checkFinished(aResult);
}

void DeregistrationHandler::report(int aType, const QString& aInfo) const
{
    // When there is no config service, the report carries an empty MUID.
    ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), aType, aInfo);
}

bool DeregistrationHandler::isDeregistering() const { return iDeregistering; }

// Downloads already running keep the timer interval they were started with.
void DeregistrationHandler::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int DeregistrationHandler::timeoutSeconds()
{
    return sTimeoutSecs;
}
