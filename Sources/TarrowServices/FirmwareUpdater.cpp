/*
 * Updates one watch's firmware: it downloads every file the firmware check listed, then writes
 * them to the watch over the Tether. startUpdate resets the run and asks for the watch's settings,
 * then starts one download per URL whose last ten characters form a file id. Each download has its
 * own time-out timer, and failed answers queue a retry behind a single retry timer. The downloaded
 * files are written in one batch once no download is outstanding and the settings are known; the
 * settings file is merged first. Each confirmed write clears a pending entry, and checkFinished
 * emits firmwareUpdated once no download, file, write or retry is left. forceFinished drops
 * everything at the first unrecoverable failure, and iRun keeps queued work from acting on a later
 * run.
 */
#include "TarrowServices/FirmwareUpdater.h"

#include "TarrowServices/UpdateResult.h"
#include "TarrowServices/WatchDownload.h"
#include "TarrowServices/WatchFileIds.h"

#include "Stowage/ISettings.h"
#include "Stowage/ISettingsFactory.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "TarrowCore/TransferLimits.h"
#include "Tether/Tether.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>
#include <utility>

// Shared by every updater; the time-out and retry count are read as each download starts, the gap
// as each retry is queued.
int FirmwareUpdater::sTimeoutSecs = 240;
int FirmwareUpdater::sRetryCount = 5;
int FirmwareUpdater::sRetryGapMs = 1000;

namespace
{
// Compared with file ids lowered by toLower, so these constants must stay in lower case.
const QString BLE_FILE_ID = QStringLiteral("0x00000012");
const QString BLE_CLEAR_FILE_ID = QStringLiteral("0x00000112");
const QString SETTINGS_FILE_ID = QStringLiteral("0x00850000");

const int DEFAULT_TIMEOUT_SECS = 240;
// Caps a download timer at one day; 86,400,000 ms plus the transfer margin still fits in an int.
const int MAX_TIMEOUT_SECS = 24 * 60 * 60;
// The network layer's own limits must not end a download before its timer does: a silent
// server is a time-out of the update, not a failed transfer to retry.
const int TRANSFER_MARGIN_MS = 30000;

// A firmware URL names its watch file by its last ten characters: "0x" and eight hexadecimal
// digits. Anything else would name no file, or one we did not mean to write.
bool isWatchFileId(const QString& aText)
{
    // "0x00850000" and "0XaB12cd00" pass; the last ten characters of ".../firmware.bin" are
    // "rmware.bin" and fail at the first character; an empty string fails on its size.
    if (aText.size() != 10 || aText[0] != QLatin1Char('0')
        || (aText[1] != QLatin1Char('x') && aText[1] != QLatin1Char('X')))
        return false;
    return std::all_of(aText.begin() + 2, aText.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
               || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

int timerMilliseconds(int aSeconds)
{
    // Zero or negative seconds fall back to 240, so 0 gives 240,000 ms; 100,000 seconds is capped
    // at 86,400 and gives 86,400,000 ms.
    const int seconds = aSeconds > 0 ? std::min(aSeconds, MAX_TIMEOUT_SECS) : DEFAULT_TIMEOUT_SECS;
    return seconds * 1000;
}

// Stopped and disconnected so that no timeout already due reaches onDownloadTimedout, and deleted
// later because this may run inside that timer's own timeout slot.
void releaseTimer(QTimer* aTimer)
{
    if (!aTimer)
        return;
    aTimer->stop();
    aTimer->disconnect();
    aTimer->deleteLater();
}

}  // namespace

FirmwareUpdater::FirmwareUpdater(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent),
      iSessionID(aID),
      iTether(aTether),
      iNetworkAccess(new QNetworkAccessManagerWrapper(this)),
      iRetryTimer(new QTimer(this))
{
    iNetworkAccess->getManager()->setProxyFactory(new NetworkProxyFactoryTarrow(nullptr));
    iRetryTimer->setSingleShot(true);
    connect(iRetryTimer, &QTimer::timeout, this, &FirmwareUpdater::onRetryDownload);
}

FirmwareUpdater::~FirmwareUpdater()
{
    // Each tracked reply is disconnected before abort, so whatever the abort emits reaches no slot
    // of this object.
    for (auto& download : iDownloads)
    {
        disconnect(download.first, nullptr, this, nullptr);
        download.first->abort();
        releaseTimer(download.second.timer);
    }
    iDownloads.clear();
    // Every reply still held (outstanding or given up) goes before the network access that made it.
    const QList<INetworkReply*> replies = findChildren<INetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (INetworkReply* reply : replies)
    {
        disconnect(reply, nullptr, this, nullptr);
        reply->setParent(nullptr);
        reply->deleteLater();
    }
    disconnect(iNetworkAccess, nullptr, this, nullptr);
    // Detached and deleted later, so that it goes after the replies queued for deletion above it.
    iNetworkAccess->setParent(nullptr);
    iNetworkAccess->deleteLater();
}

void FirmwareUpdater::startUpdate(bool aForceBleUpdate, const ConfigService* aConfigService,
                                  const FirmwareChecker::FirmwareUpdateInfo& aInfo, const FitnessDeviceInfo& aDevice,
                                  const ISettings* aSettings)
{
    const char* const where = "FirmwareUpdater::startUpdate";
    // The service is replaced even when the call is refused below, so retries of a running update
    // then use the new one.
    iConfigService = aConfigService;
    if (iUpdating)
    {
        Logger::LogInformation(where, QStringLiteral("Update already in progress"));
        return;
    }
    iUpdating = true;
    // Each accepted run gets a new number; the queued end below and the write loop compare against
    // it.
    ++iRun;
    releaseDownloads();
    iDownloadedFiles.clear();
    iPendingWrites.clear();
    clearRetries();

    // Every Tether connection to this object is dropped first, including an onReadFile connection
    // left by an earlier run, so each slot is connected exactly once.
    disconnect(iTether, nullptr, this, nullptr);
    connect(iTether, &Tether::sessionWroteFile, this, &FirmwareUpdater::onWroteFile);
    connect(iTether, &Tether::sessionError, this, &FirmwareUpdater::onSessionError);

    Logger::LogInformation(where, QStringLiteral("Deleting 0x12 & 0x112 files"));
    // Both deletions are only requested; their results are not awaited and do not hold up the run.
    iTether->onDeleteFile(iSessionID, BLE_FILE_ID);
    iTether->onDeleteFile(iSessionID, BLE_CLEAR_FILE_ID);

    iUpdateInfo = aInfo;
    iDeviceInfo = aDevice;
    iForceBleUpdate = aForceBleUpdate;

    iSettings.reset();
    iSettingsKnown = false;
    if (aSettings)
    {
        takeSettings(aSettings->clone());
    }
    else if (aDevice.hasRestInterface())
    {
        // Only marks the settings as known: a REST watch's settings file is written as downloaded.
        takeSettings(ISettingsFactory::create(aDevice));
    }
    else
    {
        // Until the settings file arrives or fails to read, iSettingsKnown stays false and
        // checkStartWriteDownloads holds every write back.
        connect(iTether, &Tether::sessionFileReady, this, &FirmwareUpdater::onReadFile);
        iTether->onReadFile(iSessionID, SETTINGS_FILE_ID);
    }

    if (iForceBleUpdate || iUpdateInfo.bleUpdateRequired)
    {
        Logger::LogInformation(where, QStringLiteral("Will update BLE from: %1").arg(iUpdateInfo.bleUrl));
        // The BLE URL goes through the same file id check as the others, so an empty bleUrl is
        // skipped.
        iUpdateInfo.firmwareUrls.append(iUpdateInfo.bleUrl);
    }

    if (iUpdateInfo.configRead)
    {
        Logger::LogInformation(where, QStringLiteral("%1 files to download").arg(iUpdateInfo.firmwareUrls.size()));
        for (const QString& url : qAsConst(iUpdateInfo.firmwareUrls))
        {
            // For ".../0x00000012" the id is "0x00000012", which becomes both the download's key
            // text and the watch file written.
            const QString fileId = url.right(10);
            if (!isWatchFileId(fileId))
            {
                Logger::LogInformation(where, QStringLiteral("Skip file %1").arg(fileId));
                continue;
            }
            // Without a config service nothing starts, and the empty check below ends the run.
            downloadFile(fileId, url, sRetryCount);
        }
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("No firmware available to download"));
    }
    // This also covers a check whose configRead was false and a list with no valid file id.
    if (iDownloads.empty())
    {
        // Nothing started: the run ends, but from the event loop, so that the caller has finished
        // its own start before it hears the result.
        QMetaObject::invokeMethod(
            this,
            [this, run = iRun] {
                // The run number stops this queued end from finishing a run started after it.
                if (iRun == run)
                    checkFinished(UpdateResult::OTHER_ERROR);
            },
            Qt::QueuedConnection);
    }
}

bool FirmwareUpdater::isUpdating() const
{
    return iUpdating;
}

void FirmwareUpdater::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int FirmwareUpdater::timeoutSeconds()
{
    return sTimeoutSecs;
}

void FirmwareUpdater::setRetryGapMilliseconds(int aMilliseconds)
{
    // A negative gap is stored as 0, so retries then start from the next event loop pass.
    sRetryGapMs = std::max(0, aMilliseconds);
}

int FirmwareUpdater::retryGapMilliseconds()
{
    return sRetryGapMs;
}

bool FirmwareUpdater::downloadFile(const QString& aFileId, const QString& aUrl, int aRetriesLeft)
{
    const char* const where = "FirmwareUpdater::createRequest";
    Logger::LogInformation(where, QStringLiteral("Download %1 (%2)").arg(aFileId, aUrl));
    if (!iConfigService)
    {
        Logger::LogError(0, where, QStringLiteral("No configuration service => no download"));
        return false;
    }

    // The configuration service refuses any address that is not http or https.
    QNetworkRequest request = iConfigService->getRequest(aUrl, QString(), QString(), false);
    const int timerMs = timerMilliseconds(sTimeoutSecs);
    // With the default 240 s, the timer is 240,000 ms and the transfer time-out is 270,000 ms, so
    // the timer fires first.
    request.setTransferTimeout(timerMs + TRANSFER_MARGIN_MS);
    TransferLimits limits = TransferLimits::of(request, iNetworkAccess->getTransferLimits());
    // Only a shorter, non-zero deadline is raised to the same 270,000 ms; a deadline of 0 is left
    // as it is.
    if (limits.deadlineMs > 0 && limits.deadlineMs < timerMs + TRANSFER_MARGIN_MS)
    {
        limits.deadlineMs = timerMs + TRANSFER_MARGIN_MS;
        limits.applyTo(request);
    }
    INetworkReply* reply = iNetworkAccess->get(request);
    // Parented here so that the destructor can find and release it, even after its entry is gone.
    reply->setParent(this);

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &FirmwareUpdater::onDownloadTimedout);
    // Keyed by the reply, so onDownloadReply finds its entry from sender(); the entry carries what
    // a retry needs.
    iDownloads[reply] = Download{aFileId, aUrl, aRetriesLeft, timer};
    timer->start(timerMs);
    connect(reply, &INetworkReply::finished, this, &FirmwareUpdater::onDownloadReply);
    return true;
}

void FirmwareUpdater::onDownloadReply()
{
    const char* const where = "FirmwareUpdater::onDownloadReply";
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (!reply)
        return;
    const auto found = iDownloads.find(reply);
    if (found == iDownloads.end())
    {
        // A download given up earlier: it changes nothing, but it is ours to release.
        Logger::LogError(0, where, QStringLiteral("Unknown reply received"));
        reply->deleteLater();
        emit downloadError(iSessionID, QStringLiteral("Unknown reply received"));
        return;
    }
    // Copied before the erase, since the entry is used after its map slot is gone.
    const Download entry = found->second;
    releaseTimer(entry.timer);
    iDownloads.erase(found);
    reply->deleteLater();

    // Still readable after deleteLater, because the deletion waits for the event loop.
    const QByteArray body = reply->readAll();
    const QString why = WatchDownload::refusal(*reply, body);
    if (why.isEmpty())
    {
        Logger::LogInformation(where,
                               QStringLiteral("Got firmware file %1 (%2 bytes)").arg(entry.fileId).arg(body.size()));
        iDownloadedFiles.append({entry.fileId, body});
        checkStartWriteDownloads();
        return;
    }

    Logger::LogError(0, where, QStringLiteral("Firmware file %1 failed: %2").arg(entry.fileId, why));
    // With sRetryCount 5 a file gets one attempt plus up to five retries, each queued with one
    // fewer left, so the sixth failure ends the run.
    if (entry.retriesLeft > 0)
    {
        Logger::LogInformation(where, QStringLiteral("Retrying (%1) %2").arg(entry.retriesLeft).arg(entry.fileId));
        // While queued, the retry keeps checkFinished from ending the run; due is measured from
        // this failure.
        iRetryDownloads.push_back(Retry{entry.fileId, entry.url, entry.retriesLeft - 1, QDeadlineTimer(sRetryGapMs)});
        // A single timer serves the whole queue; when it is already running for an earlier entry,
        // it reaches this one later.
        if (!iRetryTimer->isActive())
            iRetryTimer->start(sRetryGapMs);
        return;
    }
    reportError(32, why);
    emit downloadError(iSessionID, QStringLiteral("Firmware file %1. Failed %2").arg(entry.fileId, why));
    forceFinished(UpdateResult::NETWORK_ERROR);
}

void FirmwareUpdater::onRetryDownload()
{
    if (iRetryDownloads.empty())
        return;
    const Retry retry = iRetryDownloads.front();
    iRetryDownloads.pop_front();
    // Each retry waits its own gap from its failure, so the next one may already be due.
    if (!iRetryDownloads.empty())
        iRetryTimer->start(static_cast<int>(std::max<qint64>(0, iRetryDownloads.front().due.remainingTime())));
    // downloadFile fails only without a config service, and that ends the run.
    if (!downloadFile(retry.fileId, retry.url, retry.retriesLeft))
        forceFinished(UpdateResult::NETWORK_ERROR);
}

void FirmwareUpdater::onDownloadTimedout()
{
    const char* const where = "FirmwareUpdater::onDownloadTimedout";
    Logger::LogInformation(where, QStringLiteral("Find downloads entry"));
    const QObject* timer = sender();
    // Found by the timer pointer, since the timer is the sender and the map is keyed by reply.
    const auto found = std::find_if(iDownloads.begin(), iDownloads.end(),
                                    [timer](const auto& aDownload) { return aDownload.second.timer == timer; });
    if (found == iDownloads.end())
    {
        Logger::LogError(0, where, QStringLiteral("Failed to find iDownloads entry"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Found entry => remove (%1)").arg(found->second.fileId));
    // The reply stays as it is: should it still finish, it is an unknown reply.
    releaseTimer(found->second.timer);
    iDownloads.erase(found);
    // A time-out is never retried: the run ends with NETWORK_ERROR.
    reportError(33, QString());
    forceFinished(UpdateResult::NETWORK_ERROR);
}

void FirmwareUpdater::checkStartWriteDownloads()
{
    const char* const where = "FirmwareUpdater::checkStartWriteDownloads";
    // Called after each good download, after the settings are read and after a settings read
    // error; only the last of these finds every condition met.
    if (!iUpdating || !iDownloads.empty() || !iSettingsKnown)
        return;
    // Taken out first: a write refused at once may end the update while the batch is handed over.
    const QList<QPair<QString, QByteArray>> files = std::exchange(iDownloadedFiles, {});
    const quint64 run = iRun;
    for (const auto& file : files)
    {
        // A write refused at once can end this run, or its end can start another, inside
        // onWriteFile; the rest of the batch is then dropped.
        if (!iUpdating || iRun != run)
            return;
        QString fileId = file.first;
        QByteArray bytes = file.second;
        Logger::LogInformation(where, QStringLiteral("Write firmware: %1 (%2 bytes)").arg(fileId).arg(bytes.size()));
        // Lowered because the watch file id check accepts upper-case hexadecimal digits.
        if (fileId.toLower() == SETTINGS_FILE_ID)
        {
            bytes = getMergedSettings(iUpdateInfo.latestVersion, bytes);
        }
        else if (iForceBleUpdate && fileId.toLower() == BLE_FILE_ID)
        {
            Logger::LogInformation(where, QStringLiteral("Clear BT memory"));
            // The entry is written under the clear id instead, and the pending entry below uses
            // that id so that its confirmation matches.
            fileId = BLE_CLEAR_FILE_ID;
        }
        // Added before the write call, so a confirmation emitted during the call already finds it.
        iPendingWrites.append(fileId);
        iTether->onWriteFile(iSessionID, fileId, bytes);
    }
}

QByteArray FirmwareUpdater::getMergedSettings(const QString& aVersion, const QByteArray& aContents)
{
    const char* const where = "FirmwareUpdater::getMergedSettings";
    Logger::LogInformation(where, QStringLiteral("Merge %1 (%2 bytes) with %3 version")
                                      .arg(aVersion)
                                      .arg(aContents.size())
                                      .arg(QString::fromStdString(iDeviceInfo.getSwVersion())));
    if (iDeviceInfo.hasRestInterface())
    {
        Logger::LogInformation(where, QStringLiteral("REST interface => no change to contents"));
        return aContents;
    }
    // Null when no settings object could be made; the file is then written as downloaded.
    if (!iSettings)
        return aContents;

    // A copy carrying the new version, so the merge targets the firmware being installed rather
    // than the running one.
    FitnessDeviceInfo latest(iDeviceInfo);
    latest.setSwVersion(aVersion.toStdString());
    iSettings->mergeContents(latest, aContents);
    const QByteArray merged = iSettings->getContents();
    if (merged.isEmpty())
    {
        // An empty settings file would wipe the watch's settings; the new one as it came is safer.
        Logger::LogError(0, where, QStringLiteral("Merge gave no contents => write as downloaded"));
        return aContents;
    }
    return merged;
}

void FirmwareUpdater::onReadFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    // Answers for other sessions or files, and any answer after the settings are known, are
    // ignored.
    if (aID != iSessionID || iSettingsKnown || aFileID.toLower() != SETTINGS_FILE_ID)
        return;
    Logger::LogInformation("FirmwareUpdater::onReadFile",
                           QStringLiteral("Got settings file (%1 bytes)").arg(aBytes.size()));
    disconnect(iTether, &Tether::sessionFileReady, this, &FirmwareUpdater::onReadFile);
    // A null object from the factory still marks the settings known, and getMergedSettings then
    // leaves the file unchanged.
    ISettings* settings = ISettingsFactory::create(iDeviceInfo);
    if (settings)
        settings->setContents(aBytes);
    takeSettings(settings);
    checkStartWriteDownloads();
}

void FirmwareUpdater::onWroteFile(const SessionID& aID, const QString& aFileID)
{
    if (!iUpdating || aID != iSessionID)
        return;
    // A negative index means no pending write matches this confirmation, which then changes
    // nothing.
    const int index = WatchFileIds::indexOfConfirmed(iPendingWrites, aFileID);
    if (index < 0)
        return;
    Logger::LogInformation("FirmwareUpdater::onWroteFile",
                           QStringLiteral("Wrote firmware file: %1").arg(iPendingWrites.at(index)));
    iPendingWrites.removeAt(index);
    // Ends the run only when this was the last outstanding item; otherwise checkFinished returns
    // without a signal.
    checkFinished(UpdateResult::OK);
}

void FirmwareUpdater::onSessionError(const SessionError& aError)
{
    const char* const where = "FirmwareUpdater::onSessionError";
    if (!iUpdating || aError.getID() != iSessionID)
        return;
    if (aError.getType() == SessionError::WRITE_FILE)
    {
        // Another writer's file is not ours to fail on.
        const int index = WatchFileIds::indexOfConfirmed(iPendingWrites, aError.getFileID());
        if (index < 0)
            return;
        Logger::LogInformation(
            where, QStringLiteral("Write error for file: %1 (%2)").arg(iPendingWrites.at(index), aError.getInfoStr()));
        iPendingWrites.removeAt(index);
        reportError(34, QString());
        forceFinished(UpdateResult::WATCH_ERROR);
    }
    else if (aError.getType() == SessionError::READ_FILE && !iSettingsKnown
             && aError.getFileID().toLower() == SETTINGS_FILE_ID)
    {
        Logger::LogInformation(where, QStringLiteral("Failed to read settings (%1)").arg(aError.getInfoStr()));
        disconnect(iTether, &Tether::sessionFileReady, this, &FirmwareUpdater::onReadFile);
        // Known but empty: the downloaded settings file is written unmerged.
        takeSettings(ISettingsFactory::create(iDeviceInfo));
        checkStartWriteDownloads();
    }
}

void FirmwareUpdater::checkFinished(int aResult)
{
    // All five must be empty; iUpdating false means the run has already ended, so no second signal
    // is emitted.
    if (!iUpdating || !iDownloads.empty() || !iDownloadedFiles.isEmpty() || !iPendingWrites.isEmpty()
        || !iRetryDownloads.empty())
        return;
    Logger::LogInformation("FirmwareUpdater::checkFinished",
                           QStringLiteral("Finished update %1").arg(QLatin1String(UpdateResult::text(aResult))));
    // Cleared before the emit, so a slot connected to firmwareUpdated may start the next update at
    // once.
    iUpdating = false;
    emit firmwareUpdated(iSessionID, aResult);
}

void FirmwareUpdater::forceFinished(int aResult)
{
    Logger::LogInformation("FirmwareUpdater::forceFinished",
                           QStringLiteral("%1 => give up").arg(QLatin1String(UpdateResult::text(aResult))));
    // Everything is emptied, so checkFinished emits unless the run had already ended; replies
    // still outstanding later arrive as unknown replies.
    releaseDownloads();
    iDownloadedFiles.clear();
    iPendingWrites.clear();
    clearRetries();
    checkFinished(aResult);
}

void FirmwareUpdater::takeSettings(ISettings* aSettings)
{
    // Replaces the settings held before; a null object is accepted and still counts as known.
    iSettings.reset(aSettings);
    iSettingsKnown = true;
}

void FirmwareUpdater::releaseDownloads()
{
    // Outstanding replies are left to finish: each then counts as an unknown reply.
    for (auto& download : iDownloads)
        releaseTimer(download.second.timer);
    iDownloads.clear();
}

void FirmwareUpdater::clearRetries()
{
    // Stopped with the queue, so a timeout already due finds nothing to retry.
    iRetryTimer->stop();
    iRetryDownloads.clear();
}

void FirmwareUpdater::reportError(int aType, const QString& aText) const
{
    // Reports are keyed by the session's unique string.
    ErrorSignaller::instance()->report(QString::fromStdWString(iSessionID.getUniqueWString()), aType, aText);
}
