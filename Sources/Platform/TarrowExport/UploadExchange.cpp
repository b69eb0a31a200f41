/*
 * Carries one upload from post to verdict. start() queues post(); send() builds the request,
 * issues it and arms the deadline timer. onReplyFinished() sorts each reply into a failure,
 * handled by postFailed or pollFailed (which may post or poll again), or an answer, handled by
 * handleAnswer (which schedules a poll or ends). Only one reply is in flight, held in iReply: the
 * deadline timer aborts it and the gap timer fires poll(). Every path ends in finish(), which
 * iDone lets run once; iPosts and iPolls count the requests made and decide the retries and poll
 * gaps.
 */
#include "TarrowExport/UploadExchange.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TarrowHelper.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/UploadGaps.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

namespace
{
// A service's own words in our log and results, kept short and on one line.
QString serviceText(const QString& aText)
{
    // At most 200 characters, so a long error page cannot flood the log or the outcome text.
    QString text = aText.left(200);
    for (QChar& c : text)
    {
        // Newlines, carriage returns and tabs are in this category, so each becomes a space and
        // the text stays on one log line.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text;
}

int portOf(const QUrl& aUrl)
{
    return aUrl.port(aUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

QHttpPart textPart(const QByteArray& aName, const QByteArray& aContentType, const QByteArray& aBody)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + aName + '"');
    part.setHeader(QNetworkRequest::ContentTypeHeader, aContentType);
    part.setBody(aBody);
    return part;
}
}

UploadExchange::UploadExchange(const ConfigService* aConfigService, const UploadTunables::Values& aTunables,
                               QObject* aParent)
    : QObject(aParent), iTunables(aTunables), iDeadline(new QTimer(this)), iGap(new QTimer(this))
{
    // With no configuration service iConfig stays null, and send() then returns nullptr, so the
    // post ends as "No usable upload address".
    if (aConfigService != nullptr)
    {
        // Its own network access: the caller's may be shared and may go first.
        iConfig = new ConfigService(nullptr, nullptr);
        aConfigService->createOrCloneTo(iConfig);
        // Parsed strictly, so a malformed configured address gives an invalid URL.
        iUrl = QUrl(iConfig->getServiceUrl(QLatin1String(CSKey::activity_upload)), QUrl::StrictMode);
    }
    iDeadline->setSingleShot(true);
    iGap->setSingleShot(true);
    connect(iDeadline, &QTimer::timeout, this, &UploadExchange::onDeadline);
    connect(iGap, &QTimer::timeout, this, &UploadExchange::poll);
}

UploadExchange::~UploadExchange()
{
    // Replies go before the network access that made them, also those already let go.
    for (INetworkReply* reply : findChildren<INetworkReply*>(QString(), Qt::FindDirectChildrenOnly))
        delete reply;
    delete iConfig;
}

int UploadExchange::getPosts() const { return iPosts; }
int UploadExchange::getPolls() const { return iPolls; }

void UploadExchange::start(const QString& aMUID, const FitnessDeviceInfo& aDevice, const QString& aToken,
                           const QList<Upload>& aUploads)
{
    iMUID = aMUID;
    iDevice = QByteArray::fromStdString(aDevice.serialize());
    iToken = aToken;
    iUploads = aUploads;
    // Queued so that finished() is never emitted while the caller is still inside start() and
    // before it could connect.
    QMetaObject::invokeMethod(this, [this] { post(); }, Qt::QueuedConnection);
}

INetworkReply* UploadExchange::send(bool aPost)
{
    const QUrl& url = aPost ? iUrl : iPollUrl;
    // Both failures come back as nullptr and end the exchange through post() or poll() as
    // UploadErrorType::Reply.
    if (iConfig == nullptr || iConfig->getNetworkAccess() == nullptr)
        return nullptr;
    QNetworkRequest request = iConfig->getRequest(url.toString(QUrl::FullyEncoded), QString(), QString(), true);
    if (request.url().isEmpty())
        return nullptr;
    // The transfer time-out and iDeadline share one limit; either one that fires first turns the
    // reply into a time-out in failureOf.
    request.setTransferTimeout(iTunables.timeoutSecs * 1000);
    if (!iToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + iToken.toUtf8());

    INetworkReply* reply = nullptr;
    if (aPost)
    {
        // Rebuilt on every post, including resends, from the copies kept by start().
        auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        body->append(textPart("muid", "text/plain; charset=utf-8", iMUID.toUtf8()));
        body->append(textPart("device", "application/json", iDevice));
        for (const Upload& upload : iUploads)
        {
            // The id comes from the watch: percent-encoded, it cannot break the part's header.
            QHttpPart file = textPart("file", "application/octet-stream", upload.contents);
            file.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"file\"; filename=\"") + upload.fileId.toUtf8().toPercentEncoding()
                               + '"');
            body->append(file);
        }
        // If no reply is made, the body has no owner yet and is deleted here; otherwise it is
        // parented to the reply and freed with it.
        reply = iConfig->getNetworkAccess()->post(request, body);
        if (reply == nullptr)
        {
            delete body;
            return nullptr;
        }
        body->setParent(reply);
    }
    else
    {
        reply = iConfig->getNetworkAccess()->get(request);
        if (reply == nullptr)
            return nullptr;
    }
    // Parenting to this lets the destructor delete replies still pending or only marked with
    // deleteLater.
    reply->setParent(this);
    iReply = reply;
    // Reset for every request, so a time-out or TLS error of an earlier request does not colour
    // this one.
    iTimedOut = false;
    iSslFailed = false;
    connect(reply, &INetworkReply::sslErrors, this, [this] { iSslFailed = true; });
    // Tells onReplyFinished whether a failure goes to pollFailed or postFailed.
    iPolling = !aPost;
    connect(reply, &INetworkReply::finished, this, &UploadExchange::onReplyFinished);
    iDeadline->start(iTunables.timeoutSecs * 1000);
    return reply;
}

void UploadExchange::post()
{
    if (iDone)
        return;
    // The post carries the watch's token and files: never in clear to another computer. Its polls
    // keep to its scheme, host and port.
    if (ConfigService::isAcceptableUrl(iUrl) && !SecretAddressRule::admits(iUrl, "UploadExchange::post"))
    {
        finish(UploadErrorType::Reply, SecretAddressRule::refusal(iUrl));
        return;
    }
    // Counted before sending, so postFailed sees the number of posts including the failed one.
    ++iPosts;
    if (send(true) == nullptr)
    {
        finish(UploadErrorType::Reply, QStringLiteral("No usable upload address"));
        return;
    }
    Logger::LogInformation("UploadExchange::post",
                           QStringLiteral("%1: %2 files to %3 (attempt %4)")
                               .arg(iMUID, QString::number(iUploads.size()),
                                    iUrl.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), QString::number(iPosts)));
}

void UploadExchange::poll()
{
    if (iDone)
        return;
    // Incremented before the poll is sent, so in pollFailed iPolls - 1 is the index of the gap
    // just waited.
    ++iPolls;
    if (send(false) == nullptr)
        finish(UploadErrorType::Reply, QStringLiteral("No usable poll address"));
}

INetworkReply* UploadExchange::takeReply()
{
    auto* reply = qobject_cast<INetworkReply*>(sender());
    // Ignores finished() from any reply that is no longer current, such as one already handed to
    // finish().
    if (reply == nullptr || reply != iReply)
        return nullptr;
    iDeadline->stop();
    iReply = nullptr;
    // Deferred because this runs inside the reply's own finished() signal.
    reply->deleteLater();
    return reply;
}

bool UploadExchange::failureOf(INetworkReply* aReply, int& aError, QString& aText) const
{
    const int code = aReply->getErrorCode();
    const int status = aReply->getHttpStatus();
    // Checked in this order: a TLS failure must win, because postFailed and pollFailed never
    // repeat Ssl; iTimedOut comes before the error code, so the abort made by onDeadline reads as
    // a time-out whatever code it leaves. Only a 2xx status with no error code counts as no
    // failure.
    if (iSslFailed || code == QNetworkReply::SslHandshakeFailedError)
    {
        aError = UploadErrorType::Ssl;
        aText = aReply->getErrorReport();
    }
    else if (iTimedOut || aReply->isTimedOut() || code == QNetworkReply::TimeoutError)
    {
        aError = UploadErrorType::Timeout;
        aText = QStringLiteral("No answer within %1 s").arg(iTunables.timeoutSecs);
    }
    else if (code != 0)
    {
        aError = UploadErrorType::Reply;
        aText = aReply->getErrorReport();
    }
    else if (status < 200 || status > 299)
    {
        aError = UploadErrorType::Reply;
        aText = TarrowHelper::formatErrorReport(code, status, QStringLiteral("Unexpected status"));
    }
    else
    {
        return false;
    }
    return true;
}

void UploadExchange::onReplyFinished()
{
    INetworkReply* reply = takeReply();
    if (reply == nullptr || iDone)
        return;
    int error = 0;
    QString text;
    if (!failureOf(reply, error, text))
    {
        handleAnswer(reply->readAll());
        return;
    }
    if (iPolling)
        pollFailed(error, text);
    else
        postFailed(error, text, reply->getHttpStatus());
}

void UploadExchange::postFailed(int aError, const QString& aText, int aStatus)
{
    // Worked example with a retry count of 2: post 1 fails (1 <= 2, sent again), post 2 fails (2
    // <= 2, sent again), post 3 fails (3 <= 2 is false) and ends. A 4xx status or an Ssl or
    // NotAccepted error ends at once.
    const bool worthAgain =
        aError == UploadErrorType::Timeout || (aError == UploadErrorType::Reply && (aStatus == 0 || aStatus >= 500));
    if (worthAgain && iPosts <= iTunables.retryCount)
    {
        Logger::LogWarning("UploadExchange::postFailed", QStringLiteral("%1: sending again after: %2").arg(iMUID, aText));
        QMetaObject::invokeMethod(this, [this] { post(); }, Qt::QueuedConnection);
        return;
    }
    finish(aError, aText);
}

void UploadExchange::pollFailed(int aError, const QString& aText)
{
    // Each failed poll uses one of the recover retries; the counter is never reset within the
    // exchange, and an Ssl failure ends it at once.
    if (aError != UploadErrorType::Ssl && iPollFailures < iTunables.recoverRetries)
    {
        ++iPollFailures;
        Logger::LogWarning("UploadExchange::pollFailed", QStringLiteral("%1: asking again after: %2").arg(iMUID, aText));
        // The same gap again: the service had no verdict then either.
        schedulePoll(std::max(UploadGaps::pollGap(iTunables.pollGaps, std::max(iPolls - 1, 0)), 1));
        return;
    }
    finish(aError, aText);
}

void UploadExchange::onDeadline()
{
    // The reply may already have finished and been taken, in which case there is nothing to abort.
    if (iReply == nullptr)
        return;
    iTimedOut = true;
    // finished() follows and reports the time-out.
    iReply->abort();
}

void UploadExchange::schedulePoll(int aSeconds)
{
    iGap->start(aSeconds * 1000);
}

void UploadExchange::handleAnswer(const QByteArray& aBody)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(aBody, &parseError);
    const QJsonObject answer = document.object();
    const QString status = answer.value(QLatin1String("status")).toString();
    // Anything that is not a JSON object with a non-empty string "status" ends as NotAccepted,
    // including an empty body.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || status.isEmpty())
    {
        finish(UploadErrorType::NotAccepted, QStringLiteral("The service's answer is not usable"));
        return;
    }

    if (status == QLatin1String("processing"))
    {
        // A relative poll_url such as "/status/7" resolves against the upload address; the origin
        // check keeps the token from going to any other scheme, host or port.
        const QUrl next = iUrl.resolved(QUrl(answer.value(QLatin1String("poll_url")).toString(), QUrl::StrictMode));
        if (!next.isValid() || !sameOrigin(next, iUrl))
        {
            finish(UploadErrorType::NotAccepted, QStringLiteral("Refused poll address"));
            return;
        }
        // iPolls is the number of polls already made: with the default gaps the first "processing"
        // waits 2 s, and after the seventh poll pollGap gives -1, so the exchange ends as a
        // time-out.
        const int gap = UploadGaps::pollGap(iTunables.pollGaps, iPolls);
        if (gap < 0)
        {
            finish(UploadErrorType::Timeout, QStringLiteral("Still processing after %1 polls").arg(iPolls));
            return;
        }
        iPollUrl = next;
        schedulePoll(gap);
        return;
    }

    if (status != QLatin1String("done"))
    {
        finish(UploadErrorType::NotAccepted,
               QStringLiteral("Refused (%1): %2")
                   .arg(serviceText(status), serviceText(answer.value(QLatin1String("message")).toString())));
        return;
    }

    // Filled before the completeness check, so a partial acceptance still reports the accepted ids
    // in the outcome.
    iAccepted.clear();
    for (const QJsonValue& entry : answer.value(QLatin1String("files")).toArray())
    {
        const QJsonObject file = entry.toObject();
        if (file.value(QLatin1String("status")).toString() == QLatin1String("accepted"))
            iAccepted.append(file.value(QLatin1String("file_id")).toString());
    }
    // Counts uploads whose id the service did not list as accepted; two uploads with the same id
    // are both covered by one accepted entry.
    int missing = 0;
    for (const Upload& upload : iUploads)
    {
        if (!iAccepted.contains(upload.fileId))
            ++missing;
    }
    if (missing != 0)
    {
        finish(UploadErrorType::NotAccepted,
               QStringLiteral("%1 of %2 files not accepted").arg(QString::number(missing), QString::number(iUploads.size())));
        return;
    }
    finish(UploadErrorType::None, QString(), QString::fromUtf8(aBody.trimmed()));
}

void UploadExchange::finish(int aError, const QString& aText, const QString& aReply)
{
    if (iDone)
        return;
    iDone = true;
    // Both timers are stopped so neither onDeadline nor poll runs after the outcome.
    iDeadline->stop();
    iGap->stop();
    if (iReply != nullptr)
    {
        INetworkReply* reply = iReply;
        iReply = nullptr;
        // Disconnected before the abort so the aborted reply's finished() never reaches
        // onReplyFinished.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    Outcome outcome;
    outcome.error = aError;
    outcome.text = aText;
    // The answer is passed on only on success, so a non-empty reply means every file was accepted.
    outcome.reply = aError == UploadErrorType::None ? aReply : QString();
    outcome.accepted = iAccepted;
    if (aError == UploadErrorType::None)
        Logger::LogInformation("UploadExchange::finish", QStringLiteral("%1: %2 files accepted").arg(iMUID).arg(iAccepted.size()));
    else
        Logger::LogWarning("UploadExchange::finish", QStringLiteral("%1: error %2: %3").arg(iMUID).arg(aError).arg(aText));
    emit finished(outcome);
}
