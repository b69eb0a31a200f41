/*
 * Runs a manifest exchange. sendFile stores the bytes and onSendManifest posts them; every reply
 * reaches onManifestReply, which checks the manifest id, takes the next poll delay and hands the
 * file list to processFiles. processFiles turns each new or changed entry into a poll, a download
 * through downloadFile or a deletion handed to the subclass. Downloads run up to
 * sMaxActiveDownloads at once, the rest wait in queuedDownloads, and each answer passes through
 * onDownloadReply. Every path ends in checkComplete, which emits manifestProcessed once nothing
 * runs, waits or polls, and manifestProgress otherwise.
 */
#include "TarrowServices/ManifestServiceManager.h"

#include "TarrowServices/ManifestDownloadCache.h"
#include "TarrowServices/WatchDownload.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/UploadRequest.h"

#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <json/json.h>

#include <climits>
#include <exception>
#include <memory>
#include <string>

// Defaults shared by every instance and read whenever a request is built: a 300 s time-out per
// request, a 30 s fallback poll delay, 3 network retries and at most 5 downloads at once.
int ManifestServiceManager::sTimeoutSecs = 300;
int ManifestServiceManager::sPollGapSecs = 30;
int ManifestServiceManager::sRetryCount = 3;
int ManifestServiceManager::sMaxActiveDownloads = 5;

namespace
{
// Actions are compared exactly, so a lowercase "poll" is logged as an unknown action.
const QString ACTION_POLL = QStringLiteral("POLL");
const QString ACTION_DOWNLOAD = QStringLiteral("DOWNLOAD");
const QString ACTION_DELETE = QStringLiteral("DELETE");
const QString ACTION_UPLOAD = QStringLiteral("UPLOAD");
const QString ACTION_RETAIN = QStringLiteral("RETAIN");

// A missing key gives an empty text. jsoncpp turns a number or bool into text and throws for an
// array or object; such a throw reaches the catch in onManifestReply, because processFiles runs
// inside its try.
QString textOf(const Json::Value& aEntry, const char* aKey)
{
    return QString::fromStdString(aEntry.get(aKey, "").asString());
}

// The one form-data part "manifest"; a new body for each attempt, since Qt consumes it.
QHttpMultiPart* manifestBody(const QByteArray& aBytes)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data;name=\"manifest\"");
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBody(aBytes);
    body->append(part);
    return body;
}
}

ManifestServiceManager::ManifestServiceManager(SessionID aID, QString aServiceKey, ManifestDownloadCache* aCache,
                                               QObject* parent)
    : QObject(parent), sessionId(aID), serviceKey(aServiceKey), downloadCache(aCache), pollTimer(new QTimer(this))
{
    // Single-shot: only a reply that asks for more polling arms it again, so no poll runs without
    // a fresh reply.
    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &ManifestServiceManager::onPollManifest);
}

ManifestServiceManager::~ManifestServiceManager()
{
    // Download requests lose every connection before the abort, so no reply slot runs on an object
    // being destroyed. deleteLater frees them after this call returns.
    for (auto it = activeDownloads.begin(); it != activeDownloads.end(); ++it)
    {
        INetworkRequest* request = it.key();
        request->disconnect();
        request->abort();
        request->deleteLater();
    }
    activeDownloads.clear();
    // The post or a poll may still be in flight: a child too, it goes with this object, silent.
    for (INetworkRequest* request : findChildren<INetworkRequest*>(QString(), Qt::FindDirectChildrenOnly))
    {
        request->disconnect(this);
        request->abort();
    }
    // Stopped and disconnected so that a pending time-out cannot call onPollManifest during
    // destruction.
    pollTimer->stop();
    pollTimer->disconnect();
    pollTimer->deleteLater();
}

bool ManifestServiceManager::isUploadActive() const
{
    return uploadActive;
}

void ManifestServiceManager::sendFile(const QByteArray& aBytes)
{
    // The id is cleared so that the first reply of this exchange sets it. pollDelaySecs falls back
    // to the poll gap for replies without etaSeconds.
    manifestBytes = aBytes;
    currentManifestId.clear();
    pollDelaySecs = sPollGapSecs;
    onSendManifest();
}

void ManifestServiceManager::onSendManifest()
{
    const char* where = "ManifestServiceManager::onSendManifest";
    // The address is empty once the configuration service is gone, and the request is still made
    // with it.
    const QString url = configService ? configService->getServiceUrl(serviceKey) : QString();
    UploadRequest* request = nullptr;
    // With no manifest bytes, the post carries an empty body and no form part.
    if (manifestBytes.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("Empty manifest => global update"));
        request = new UploadRequest(configService.data(), url, QByteArray(), 0, sRetryCount, sTimeoutSecs, serviceToken,
                                    serviceTokenSecret);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Upload manifest (%1 bytes)").arg(manifestBytes.size()));
        // The factory holds its own copy, so each retry builds its body from the same bytes even
        // if manifestBytes changes meanwhile.
        const QByteArray bytes = manifestBytes;
        request = new UploadRequest(
            configService.data(), url, [bytes] { return manifestBody(bytes); }, 0, sRetryCount, sTimeoutSecs,
            serviceToken, serviceTokenSecret);
    }
    // The token pair goes as basic authentication: only where secrets may go.
    request->setCarriesSecrets(!serviceToken.isEmpty() || !serviceTokenSecret.isEmpty());
    // A child, so that an object released mid-exchange takes its request along.
    request->setParent(this);
    connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onManifestReply);
    // Per-exchange state: entries from the earlier exchange no longer suppress actions, and only
    // this exchange's failed downloads count.
    lastActions.clear();
    failedDownloads = 0;
}

void ManifestServiceManager::onPollManifest()
{
    const QString service = configService ? configService->getServiceUrl(serviceKey) : QString();
    // The id comes from the server: it stays one path segment of the service's address.
    const QString url = service + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(currentManifestId));
    auto* request = new DownloadRequest(configService.data(), url, sRetryCount, sTimeoutSecs, QString(), QString(),
                                        false);
    request->setParent(this);
    connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onManifestReply);
    Logger::LogInformation("ManifestServiceManager::onPollManifest", QStringLiteral("Poll Manifest"));
}

void ManifestServiceManager::onManifestReply()
{
    const char* where = "ManifestServiceManager::onManifestReply";
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr)
        return;
    QString errorText;
    bool answered = true;
    int errorCode = 0;
    INetworkReply* reply = request->getReply();
    // No reply object counts as a time-out, and pollPending keeps the value the last answered
    // reply gave it. A lost poll is therefore sent again after pollDelaySecs while that reply
    // asked to poll. A lost post, which follows a completed exchange with pollPending false, ends
    // the exchange as failed.
    if (reply == nullptr)
    {
        answered = false;
        report(20, QString());
        emit uploadError(sessionId, QStringLiteral("Request timedout"));
    }
    else if ((errorCode = reply->getErrorCode()) != 0)
    {
        errorText = request->getErrorReport();
        report(18, QString());
    }
    else
    {
        const QByteArray body = reply->readAll();
        const QString text = QString::fromUtf8(body);
        // The reply as the log sees it, here and in the error texts below (the owner logs those too).
        const QString shown = Logger::Excerpt(body);
        Logger::LogInformation(where, QStringLiteral("Response: %1").arg(shown));
        // Cleared before parsing, so only a POLL entry in this reply keeps the exchange polling,
        // and a reply that fails to parse stops polling.
        pollPending = false;
        try
        {
            const std::string utf8 = text.toStdString();
            Json::CharReaderBuilder builder;
            builder["collectComments"] = true;
            const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            Json::Value root;
            std::string errors;
            if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors))
            {
                errorText = QStringLiteral("Invalid JSON reply: %1").arg(shown);
            }
            else
            {
                const Json::Value& object = root;
                const Json::Value& id = object["manifestId"];
                if (!id.isString())
                {
                    errorText = QStringLiteral("No manifestId. reply: %1").arg(shown);
                }
                else
                {
                    const QString replyId = QString::fromStdString(id.asString());
                    // The first reply fixes the exchange's id. A later reply with another id is an
                    // error, and its file list is ignored.
                    if (currentManifestId.isEmpty())
                        currentManifestId = replyId;
                    else if (currentManifestId != replyId)
                        errorText = QStringLiteral("Wrong manifestId. Expected %1. reply: %2")
                                        .arg(Logger::Excerpt(currentManifestId), shown);
                }
                // Read even when the id is wrong. The value is clamped to int, e.g. 10000000000
                // becomes INT_MAX, and a non-numeric value throws into the catch below.
                const Json::Value& eta = object["etaSeconds"];
                if (!eta.isNull())
                    pollDelaySecs = static_cast<int>(qBound<Json::Int64>(INT_MIN, eta.asInt64(), INT_MAX));
                if (errorText.isEmpty())
                {
                    // Entries are acted on in order, so the entries before a throwing one have
                    // already taken effect when the catch runs.
                    Json::Value& files = root["files"];
                    if (files.isArray())
                        pollPending = processFiles(files);
                }
            }
        }
        catch (const std::exception& e)
        {
            errorText = QStringLiteral("Parse Exception %1").arg(QString::fromUtf8(e.what()));
        }
    }

    // deleteLater is used because this slot runs inside the request's own signal.
    request->deleteLater();
    if (!errorText.isEmpty())
    {
        Logger::LogError(static_cast<unsigned int>(errorCode), where, errorText);
        emit uploadError(sessionId, errorText);
        // If downloads are still running, another poll is scheduled, and pollPending blocks
        // completion until a later reply clears it. If none run, checkComplete below reports
        // failure.
        pollPending = !activeDownloads.isEmpty();
        Logger::LogInformation(
            where, QStringLiteral("Manifest sending failed: Waiting for %1 downloads").arg(activeDownloads.size()));
    }
    if (pollPending)
    {
        Logger::LogInformation(where, QStringLiteral("Polling => GET manifest in %1 seconds").arg(pollDelaySecs));
        // A negative delay would never fire, a huge one overflow: the exchange must go on.
        pollTimer->start(static_cast<int>(qBound<qint64>(0, qint64(pollDelaySecs) * 1000, INT_MAX)));
        return;
    }
    // A post that got no answer at all is an upload error, as the uploadError above says.
    checkComplete(errorText.isEmpty() && answered);
}

bool ManifestServiceManager::processFiles(Json::Value& aFiles)
{
    const char* where = "ManifestServiceManager::processFiles";
    bool poll = false;
    for (Json::ArrayIndex i = 0; i < aFiles.size(); ++i)
    {
        const Json::Value& entry = aFiles[i];
        // A missing identifier reads as null and gives 0, which is skipped. A negative or text
        // value throws from asUInt64 into onManifestReply's catch.
        const Json::UInt64 id = entry.get("fileIdentifier", Json::Value()).asUInt64();
        if (id == 0)
        {
            Logger::LogError(0, where, QStringLiteral("Missing/Invalid fileIdentifier"));
            continue;
        }
        const QString action = textOf(entry, "action");
        const QString url = textOf(entry, "url");
        // Example: 255 becomes "0x000000ff"; an id longer than eight hex digits keeps all its
        // digits.
        const QString fileId = QStringLiteral("0x")
                               + QString::number(static_cast<qulonglong>(id), 16).rightJustified(8, QLatin1Char('0'));
        // The reply's own words reach the log cut short.
        const QString shownAction = Logger::Excerpt(action);
        Logger::LogInformation(where, QStringLiteral("files[%1] = %2 action %3").arg(i).arg(fileId, shownAction));

        // An entry acts when its file is new to this exchange, its action changed, its old and new
        // addresses are both set and differ, or it is a POLL. A repeated DOWNLOAD with the same
        // address does nothing, and two entries for one file in the same reply are compared the
        // same way.
        bool act = true;
        const auto last = lastActions.constFind(fileId);
        if (last == lastActions.constEnd())
            Logger::LogInformation(where, QStringLiteral("..First process of file => do %1").arg(shownAction));
        else if (last->action != action)
            Logger::LogInformation(where, QStringLiteral("..Prev was %1 => do %2").arg(Logger::Excerpt(last->action), shownAction));
        else if (!url.isEmpty() && !last->url.isEmpty() && url != last->url)
            Logger::LogInformation(where, QStringLiteral("..Url has changed from previous"));
        else if (action == ACTION_POLL)
            Logger::LogInformation(where, QStringLiteral("..Always do POLLING"));
        else
        {
            Logger::LogInformation(where, QStringLiteral("..Nothing to do for file"));
            act = false;
        }
        if (!act)
            continue;

        // UPLOAD and RETAIN need nothing here. Unknown actions are logged but, like every acted
        // entry, still recorded in lastActions.
        if (action == ACTION_POLL)
            poll = true;
        else if (action == ACTION_DOWNLOAD)
            downloadFile(fileId, url);
        else if (action == ACTION_DELETE)
            onDeleteFile(fileId);
        else if (action != ACTION_UPLOAD && action != ACTION_RETAIN)
            Logger::LogError(0, where, QStringLiteral("Unknown action %1").arg(shownAction));
        lastActions[fileId] = {action, url};
    }
    return poll;
}

void ManifestServiceManager::downloadFile(QString aFileId, QString aUrl)
{
    const char* where = "ManifestServiceManager::downloadFile";
    Logger::LogInformation(where, QStringLiteral("Download %1 from %2").arg(aFileId, Logger::Excerpt(aUrl)));
    // An empty address is neither downloaded nor counted as a failed download. processFiles
    // records the entry afterwards, so the same entry in a later reply is skipped.
    if (aUrl.isEmpty())
    {
        Logger::LogError(0, where, QStringLiteral("ERROR: Empty URL"));
        return;
    }
    QByteArray cached;
    // A cached body is handed on at once, without the MD5 check a network download gets. A null
    // downloadCache turns the cache off.
    if (downloadCache != nullptr && downloadCache->get(aUrl, cached))
    {
        Logger::LogInformation(where, QStringLiteral("=> use cached file"));
        onDownloadedFile(aFileId, cached);
        return;
    }
    if (activeDownloads.size() < sMaxActiveDownloads)
    {
        auto* request = new DownloadRequest(configService.data(), aUrl, sRetryCount, sTimeoutSecs, QString(), QString(),
                                            false);
        request->setParent(this);
        connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onDownloadReply);
        // The address ends in the file's MD5 sum.
        const QString md5 = aUrl.mid(aUrl.lastIndexOf(QLatin1Char('/')) + 1);
        Logger::LogInformation(where, QStringLiteral("MD5 %1").arg(Logger::Excerpt(md5)));
        activeDownloads.insert(request, {aFileId, aUrl, md5});
        Logger::LogInformation(where, QStringLiteral("%1 active downloads").arg(activeDownloads.size()));
        return;
    }
    // No sum is kept for a queued entry, because downloadFile derives it again when the entry
    // leaves the queue.
    queuedDownloads.append({aFileId, aUrl, QString()});
    Logger::LogInformation(where, QStringLiteral("Queue download (%1)").arg(queuedDownloads.size()));
}

void ManifestServiceManager::onDownloadReply()
{
    const char* where = "ManifestServiceManager::onDownloadReply";
    auto* request = qobject_cast<INetworkRequest*>(sender());
    // A reply from an unknown request is reported, but it is neither counted nor removed, and the
    // exchange state is left as it is.
    if (request == nullptr || !activeDownloads.contains(request))
    {
        const QString unknown = QStringLiteral("Unknown response received");
        Logger::LogError(0, where, unknown);
        emit downloadError(sessionId, unknown);
        return;
    }
    const ManifestDownload download = activeDownloads.value(request);
    bool ok = false;
    INetworkReply* reply = request->getReply();
    if (reply == nullptr)
    {
        Logger::LogError(0, where, request->getErrorReport());
        emit downloadError(sessionId, QStringLiteral("Request timeout"));
    }
    else if (reply->getErrorCode() != 0)
    {
        const int code = reply->getErrorCode();
        const QString errorReport = request->getErrorReport();
        Logger::LogError(static_cast<unsigned int>(code), where, errorReport);
        // An SSL handshake failure is reported with its own type; every other network error uses
        // the common one.
        report(code == QNetworkReply::SslHandshakeFailedError ? 19 : 18, errorReport);
        emit downloadError(sessionId, QStringLiteral("Download %1. Failed %2").arg(download.fileId, errorReport));
    }
    else
    {
        const QByteArray body = reply->readAll();
        // A redirect's note or an empty body may even match the sum in the address.
        const QString refused = WatchDownload::refusal(*reply, body);
        if (!refused.isEmpty())
        {
            Logger::LogError(0, where, QStringLiteral("Download %1 refused: %2").arg(download.fileId, refused));
            emit downloadError(sessionId, QStringLiteral("Download %1. Failed %2").arg(download.fileId, refused));
        }
        else if (const QString md5 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
                 md5 != download.md5)
        {
            Logger::LogError(0, where, QStringLiteral("MD5 ERROR: %1 != %2").arg(Logger::Excerpt(download.md5), md5));
            emit downloadError(sessionId, QStringLiteral("Download of %1 MD5 sum incorrect").arg(download.fileId));
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Downloaded file %1").arg(download.fileId));
            if (downloadCache != nullptr)
                downloadCache->put(download.url, body);
            onDownloadedFile(download.fileId, body);
            ok = true;
        }
    }
    if (!ok)
    {
        Logger::LogInformation(where, QStringLiteral("Download => FAILED"));
        // A failure only lowers the exchange's final result; the remaining downloads and polls go
        // on.
        ++failedDownloads;
    }

    activeDownloads.remove(request);
    // A queued entry that the cache serves starts no request: take the next, or the queue stalls.
    while (!queuedDownloads.isEmpty() && activeDownloads.size() < sMaxActiveDownloads)
    {
        Logger::LogInformation(where,
                               QStringLiteral("Started queued download (%1 queued)").arg(queuedDownloads.size()));
        const ManifestDownload next = queuedDownloads.takeFirst();
        const int running = activeDownloads.size();
        downloadFile(next.fileId, next.url);
        if (activeDownloads.size() > running)
            break;
    }
    // ok is this download's own result; the exchange still completes as failed when
    // failedDownloads is non-zero.
    checkComplete(ok);
    request->deleteLater();
}

bool ManifestServiceManager::checkComplete(bool aOk)
{
    const char* where = "ManifestServiceManager::checkComplete";
    // Once manifestProcessed has been emitted, later download or poll replies report nothing more.
    if (!uploadActive)
    {
        Logger::LogInformation(where, QStringLiteral("Already sent manifestProcessed"));
        return true;
    }
    const int running = activeDownloads.size();
    const int queued = queuedDownloads.size();
    // Completes only when nothing runs, waits in the queue or awaits a poll. Example: one running
    // and two queued emits progress 3.
    if (running == 0 && queued == 0 && !pollPending)
    {
        bool ok = aOk;
        if (ok && failedDownloads != 0)
        {
            Logger::LogInformation(where, QStringLiteral("%1 downloads failed => ERROR").arg(failedDownloads));
            ok = false;
        }
        // Cleared before the emit, so a slot connected to manifestProcessed may start the next
        // exchange.
        uploadActive = false;
        Logger::LogInformation(where, QStringLiteral("Manifest processing COMPLETE: %1")
                                          .arg(ok ? QStringLiteral("OK") : QStringLiteral("ERROR")));
        emit manifestProcessed(sessionId, ok);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("%1 active downloads (%2 queued)").arg(running).arg(queued));
        emit manifestProgress(sessionId, running + queued);
    }
    return !uploadActive;
}

void ManifestServiceManager::report(int aType, const QString& aDetails) const
{
    // The MUID is empty once the configuration service is gone.
    ErrorSignaller::instance()->report(configService ? configService->getMUID() : QString(), aType, aDetails);
}

// The value is not checked and goes as it is to each new request.
void ManifestServiceManager::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int ManifestServiceManager::timeoutSeconds()
{
    return sTimeoutSecs;
}

// Not clamped: a negative gap becomes a 0 ms timer delay for replies without etaSeconds.
void ManifestServiceManager::setPollGapSeconds(int aSeconds)
{
    sPollGapSecs = aSeconds;
}

int ManifestServiceManager::pollGapSeconds()
{
    return sPollGapSecs;
}

void ManifestServiceManager::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int ManifestServiceManager::numNetworkRetries()
{
    return sRetryCount;
}

// At least one download has to run, or an exchange would never end.
void ManifestServiceManager::setMaxActiveDownloads(int aDownloads)
{
    sMaxActiveDownloads = qMax(1, aDownloads);
}

int ManifestServiceManager::maxActiveDownloads()
{
    return sMaxActiveDownloads;
}
