/*
 * Drives one HTTP request through repeated attempts. Each queued onAttempt checks the address,
 * builds the request from the configuration service, lets the subclass adjust and send it, and
 * arms a single-shot timer. onFinished and onTimeout then either queue another attempt while
 * retries remain or call finish, which sets iDone and emits reply(). Every slot returns at once
 * when iDone is set, so late signals after finish or abort do nothing; dropReply detaches and
 * discards the previous reply before each new attempt.
 */
#include "TarrowCore/INetworkRequest.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/RefusedReply.h"
#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TarrowHelper.h"
#include "TarrowCore/TransferLimits.h"

#include "TarrowBase/Logger.h"

#include <QNetworkReply>
#include <QTimer>

int INetworkRequest::sRetryCountDefault = 3;
int INetworkRequest::sTimeoutSecsDefault = 30;

// Clamping example: aRetries -2 gives 0 retries, and aTimeoutSecs 0 gives the default time-out
// current at construction.
INetworkRequest::INetworkRequest(const ConfigService* aConfigService, const QString& aUrl, int aRetries,
                                 int aTimeoutSecs, const QString& aUser, const QString& aPassword)
    : QObject(nullptr), iConfigService(aConfigService), iUrl(aUrl), iUser(aUser), iPassword(aPassword),
      iRetries(aRetries > 0 ? aRetries : 0), iTimeoutSecs(aTimeoutSecs > 0 ? aTimeoutSecs : sTimeoutSecsDefault)
{
    iTimer = new QTimer(this);
    iTimer->setSingleShot(true);
    connect(iTimer, &QTimer::timeout, this, &INetworkRequest::onTimeout);
    // Queued, so that the caller connects reply() first and the subclass is complete.
    QMetaObject::invokeMethod(this, &INetworkRequest::onAttempt, Qt::QueuedConnection);
}

INetworkRequest::~INetworkRequest()
{
    dropReply();
}

// Null until finish or abort sets iDone; after a time-out or an abort, dropReply has already
// cleared iReply, so it stays null.
INetworkReply* INetworkRequest::getReply() const { return iDone ? iReply : nullptr; }
QString INetworkRequest::getErrorReport() const { return iErrorReport; }
QString INetworkRequest::getUrl() const { return iUrl; }
int INetworkRequest::getAttempts() const { return iAttempts; }

bool INetworkRequest::isDone() const { return iDone; }

void INetworkRequest::setMaxBodyBytes(qint64 aBytes) { iMaxBodyBytes = aBytes > 0 ? aBytes : 0; }

void INetworkRequest::setCarriesSecrets(bool aCarries) { iCarriesSecrets = aCarries; }

void INetworkRequest::abort()
{
    if (iDone)
        return;
    iDone = true;
    iTimer->stop();
    dropReply();
    // Set after dropReply; unlike finish, this path does not emit reply().
    iErrorReport = QStringLiteral("Aborted");
}

int INetworkRequest::getRetryCountDefault() { return sRetryCountDefault; }
void INetworkRequest::setRetryCountDefault(int aRetries) { sRetryCountDefault = aRetries > 0 ? aRetries : 0; }
int INetworkRequest::getTimeoutSecsDefault() { return sTimeoutSecsDefault; }
void INetworkRequest::setTimeoutSecsDefault(int aSeconds) { sTimeoutSecsDefault = aSeconds > 0 ? aSeconds : 30; }

void INetworkRequest::prepare(QNetworkRequest&) const {}

void INetworkRequest::onAttempt()
{
    if (iDone)
        return;
    // Discards the reply of a failed or timed-out earlier attempt, disconnected first so its late
    // finished() cannot reach onFinished.
    dropReply();
    // Held through QPointer, so a destroyed configuration service reads as null and ends the
    // request instead of being used.
    const ConfigService* configService = iConfigService.data();
    INetworkAccessManager* access = configService != nullptr ? configService->getNetworkAccess() : nullptr;
    if (access == nullptr)
    {
        finish(false, QStringLiteral("No network access for request"));
        return;
    }
    // On refusal, admitAddress has already counted the attempt and installed a RefusedReply wired
    // to onFinished, so no request is built and no timer is started.
    if (!admitAddress())
        return;
    QNetworkRequest request = configService->getRequest(iUrl, iUser, iPassword, false);
    if (request.url().isEmpty())
    {
        finish(false, QStringLiteral("Refused request address"));
        return;
    }
    prepare(request);
    if (iMaxBodyBytes > 0)
        TransferLimits::capBody(request, iMaxBodyBytes);
    // Counted before sending, and the retry checks compare iAttempts <= iRetries: with 3 retries,
    // attempts 1 to 3 may each be followed by another, and the 4th is the last.
    ++iAttempts;
    iReply = send(*access, request);
    if (iReply == nullptr)
    {
        finish(false, QStringLiteral("Request could not be sent"));
        return;
    }
    iReply->setParent(this);
    connect(iReply, &INetworkReply::finished, this, &INetworkRequest::onFinished);
    iTimer->start(iTimeoutSecs * 1000);
}

void INetworkRequest::onFinished()
{
    // The sender check ignores any reply other than the current one.
    if (iDone || sender() != iReply)
        return;
    iTimer->stop();
    const int code = iReply->getErrorCode();
    const int status = iReply->getHttpStatus();
    if (code == 0)
    {
        finish(true, QString());
        return;
    }
    // Checked before the retry rule, so a network-layer time-out gets the same retry handling and
    // message as the request's own timer.
    if (iReply->isTimedOut())
    {
        // The network layer gave up on a silent server: same as our own time-out.
        onTimeout();
        return;
    }
    const QString report = TarrowHelper::formatErrorReport(code, status, iReply->getErrorReport());
    // Example: a 503 on attempt 2 with 3 retries queues another attempt; a 404, or a failure once
    // attempts exceed the retries, finishes with the formatted report.
    if (iAttempts <= iRetries && isWorthRetrying(code, status))
    {
        Logger::LogWarning("INetworkRequest::onFinished", QStringLiteral("Retrying after: %1").arg(report));
        QMetaObject::invokeMethod(this, &INetworkRequest::onAttempt, Qt::QueuedConnection);
        return;
    }
    finish(false, report);
}

void INetworkRequest::onTimeout()
{
    if (iDone)
        return;
    iTimer->stop();
    dropReply();
    // A time-out on the last allowed attempt ends the request with the seconds in its report, such
    // as "No answer within 30 s".
    if (iAttempts <= iRetries)
    {
        Logger::LogWarning("INetworkRequest::onTimeout", QStringLiteral("Retrying after time-out"));
        QMetaObject::invokeMethod(this, &INetworkRequest::onAttempt, Qt::QueuedConnection);
        return;
    }
    finish(false, QStringLiteral("No answer within %1 s").arg(iTimeoutSecs));
}

bool INetworkRequest::admitAddress()
{
    // Only requests marked as carrying secrets, or using basic authentication, have their address
    // checked.
    if (!iCarriesSecrets && iUser.isEmpty())
        return true;
    const QUrl url(iUrl, QUrl::StrictMode);
    // An address that is no web address at all fails below, as for any request.
    if (!ConfigService::isAcceptableUrl(url) || SecretAddressRule::admits(url, "INetworkRequest::onAttempt"))
        return true;
    ++iAttempts;
    iReply = new RefusedReply(url, SecretAddressRule::refusal(url), this);
    connect(iReply, &INetworkReply::finished, this, &INetworkRequest::onFinished);
    return false;
}

// The iDone guard means reply() goes out only once, even if a time-out and a finished signal both
// arrive.
void INetworkRequest::finish(bool aOk, const QString& aErrorReport)
{
    if (iDone)
        return;
    iDone = true;
    iTimer->stop();
    iErrorReport = aErrorReport;
    if (!aOk)
        Logger::LogWarning("INetworkRequest::finish", aErrorReport);
    emit reply(aOk);
}

void INetworkRequest::dropReply()
{
    if (iReply == nullptr)
        return;
    INetworkReply* old = iReply;
    iReply = nullptr;
    // Disconnected before abort, because abort emits error() and finished(), which must not
    // re-enter onFinished.
    disconnect(old, nullptr, this, nullptr);
    if (!old->isFinished())
        old->abort();
    old->deleteLater();
}

bool INetworkRequest::isWorthRetrying(int aErrorCode, int aHttpStatus)
{
    if (aHttpStatus >= 500)
        return true;
    if (aHttpStatus != 0)
        return false;  // the server answered and refused: asking again changes nothing
    // No HTTP answer: a connection problem may pass, a TLS failure never does.
    return aErrorCode != QNetworkReply::SslHandshakeFailedError && aErrorCode != QNetworkReply::ProtocolUnknownError;
}
