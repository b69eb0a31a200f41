/*
 * Runs a list of downloads one after another and writes each body to its target file. The
 * constructor queues onNext, which starts a DownloadRequest for the pair at index iResults.size().
 * That request's reply() lands in onReply, which records one Result, releases the request and
 * queues onNext again, so at most one download runs at a time. Once there are as many results as
 * pairs, onNext emits saveDone. iCurrent is the running download and is null between steps, which
 * tells the destructor whether anything needs aborting.
 */
#include "TarrowCore/DownloadAndSaverRequest.h"

#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// Shared by every instance and read as each download starts, so a change applies only to downloads
// started afterwards.
int DownloadAndSaverRequest::sTimeoutSecs = 60;

namespace
{
// Creates missing parent directories, then writes through QSaveFile so the target is replaced only
// at commit; after a short write, cancelWriting makes sure nothing reaches the target.
bool saveWhole(const QString& aPath, const QByteArray& aBytes, QString& aError)
{
    QDir().mkpath(QFileInfo(aPath).absolutePath());
    QSaveFile file(aPath);
    if (!file.open(QIODevice::WriteOnly))
    {
        aError = file.errorString();
        return false;
    }
    if (file.write(aBytes) != aBytes.size())
    {
        aError = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
    {
        aError = file.errorString();
        return false;
    }
    return true;
}
}

DownloadAndSaverRequest::DownloadAndSaverRequest(const ConfigService* aConfigService, const QList<Req>& aRequests,
                                                 QObject* aParent)
    : QObject(aParent), iConfigService(aConfigService), iRequests(aRequests)
{
    // Needed so saveDone can carry Results over a queued connection.
    qRegisterMetaType<DownloadAndSaverRequest::Results>("DownloadAndSaverRequest::Results");
    // Queued, so the caller can connect saveDone before the first step; with an empty list that
    // step emits saveDone with no results.
    QMetaObject::invokeMethod(this, &DownloadAndSaverRequest::onNext, Qt::QueuedConnection);
}

DownloadAndSaverRequest::~DownloadAndSaverRequest()
{
    if (iCurrent != nullptr)
    {
        // INetworkRequest::abort ends the download without emitting reply(), so onReply does not
        // run for an object being destroyed.
        iCurrent->abort();
        iCurrent->deleteLater();
    }
}

void DownloadAndSaverRequest::setTimeoutSecs(int aSeconds) { sTimeoutSecs = aSeconds > 0 ? aSeconds : 60; }
int DownloadAndSaverRequest::getTimeoutSecs() { return sTimeoutSecs; }

void DownloadAndSaverRequest::onNext()
{
    if (iResults.size() == iRequests.size())
    {
        emit saveDone(iResults);
        return;
    }
    const Req& next = iRequests.at(iResults.size());
    iCurrent = new DownloadRequest(iConfigService.data(), next.url, INetworkRequest::getRetryCountDefault(),
                                   sTimeoutSecs, QString(), QString(), false);
    connect(iCurrent, &INetworkRequest::reply, this, &DownloadAndSaverRequest::onReply);
}

void DownloadAndSaverRequest::onReply(bool aOk)
{
    // Cleared first, so the destructor no longer aborts a request that has already ended.
    DownloadRequest* request = iCurrent;
    iCurrent = nullptr;
    const Req& req = iRequests.at(iResults.size());
    Result result;
    result.file = req.file;
    INetworkReply* reply = request->getReply();
    // A failed or missing reply takes the request's error report; a non-2xx status such as 302
    // gives "HTTP 302 without the file"; only a 2xx body is written.
    if (!aOk || reply == nullptr)
        result.error = request->getErrorReport();
    // Redirects are not followed: their body is no copy of the file.
    else if (reply->getHttpStatus() < 200 || reply->getHttpStatus() > 299)
        result.error = QStringLiteral("HTTP %1 without the file").arg(reply->getHttpStatus());
    else
        result.ok = saveWhole(req.file, reply->readAll(), result.error);
    Logger::LogInformation("DownloadAndSaverRequest::onReply",
                           QStringLiteral("Save %1 => %2").arg(result.file, result.ok ? QStringLiteral("OK") : result.error));
    iResults << result;
    request->deleteLater();
    // Queued rather than called directly, so each step starts from the event loop and the last one
    // emits saveDone from there.
    QMetaObject::invokeMethod(this, &DownloadAndSaverRequest::onNext, Qt::QueuedConnection);
}
