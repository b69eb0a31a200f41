/*
 * Fetches a user id with a signed OAuth GET. GetUserSettings builds the request against userUrl
 * and hands it to the OAuth manager, whose requestReady signal lands in onGotUser. A reply with an
 * OAuth error, or one that parseUserData rejects, goes to retryQuery. retryQuery restarts
 * GetUserSettings from the single-shot retry timer until the attempt count is spent, then reports
 * one error and emits mmfUserFailure. The API address, attempt count and gap are statics shared by
 * every instance, while iRetryCount belongs to one object and is never reset.
 */
#include "TarrowServices/GetUserRequestMMF.h"

#include "TarrowServices/ReplyFields.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/JsonReply.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace
{
// Error types passed to ErrorSignaller: the parse type when no user id can be read from the body,
// the network type for any OAuth error except an unauthorized one, which gets its own type.
const int ERROR_PARSE = 12;
const int ERROR_NETWORK = 13;
const int ERROR_UNAUTHORIZED = 99;

// Shared by every instance; holds the trimmed address from SetApiUrl and is checked only when
// userUrl builds a request.
QString& apiUrl()
{
    static QString url;
    return url;
}

// Outcome of readUser; parseUserData gives each outcome its own log line, and every outcome except
// Ok means failure.
enum class Parse
{
    Ok,
    NoUser,
    BadStatus,
    Invalid
};

// Walks result.status, then result.output.user.user_id. The status must read as an integer equal
// to 1; any other value returns BadStatus, with aStatus still set for the log. Any member lookup
// or conversion that fails returns Invalid.
Parse readUser(const Json::Value& aRoot, qint32& aStatus, QString& aUserId)
{
    Json::Value result;
    Json::Value value;
    if (!ReplyFields::member(aRoot, "result", false, result) || !ReplyFields::member(result, "status", false, value)
        || !ReplyFields::integer(value, aStatus))
        return Parse::Invalid;
    if (aStatus != 1)
        return Parse::BadStatus;
    Json::Value output;
    Json::Value user;
    if (!ReplyFields::member(result, "output", false, output) || !ReplyFields::member(output, "user", false, user))
        return Parse::Invalid;
    // Checked only after the lookup succeeded, so a user member that is present but null is told
    // apart from a reply of the wrong shape.
    if (user.isNull())
        return Parse::NoUser;
    if (!ReplyFields::member(user, "user_id", false, value) || !ReplyFields::text(value, aUserId))
        return Parse::Invalid;
    return Parse::Ok;
}
}

int GetUserRequestMMF::sNumRetryAttempts = 3;
int GetUserRequestMMF::sRetryGapSecs = 5;

GetUserRequestMMF::GetUserRequestMMF(bool aUnused, const SessionID& aID, const PreferenceData& aPrefs,
                                     const ConfigService* aConfigService, QObject* parent)
    : QObject(parent),
      iSessionID(aID),
      iPrefs(aPrefs),
      iConfigService(aConfigService),
      iNetworkManager(new QNetworkAccessManager(this)),
      iOAuthManager(new KQOAuthManager(this)),
      iOAuthRequest(new KQOAuthRequest(this)),
      iRetryTimer(new QTimer(this))
{
    Q_UNUSED(aUnused);
    iRetryTimer->setSingleShot(true);
    connect(iRetryTimer, &QTimer::timeout, this, &GetUserRequestMMF::onDoRetry);

    // The service's proxy choice, on a factory of our own: a manager deletes the one it has.
    const auto* wrapper = aConfigService != nullptr
                              ? qobject_cast<const QNetworkAccessManagerWrapper*>(aConfigService->getNetworkAccess())
                              : nullptr;
    QNetworkAccessManager* serviceManager = wrapper != nullptr ? wrapper->getManager() : nullptr;
    const auto* factory = serviceManager != nullptr
                              ? dynamic_cast<const NetworkProxyFactoryTarrow*>(serviceManager->proxyFactory())
                              : nullptr;
    // A missing link anywhere in the chain (no service, no wrapper, no manager, or a factory of
    // another type) falls back to Qt's default proxy handling and logs a warning.
    if (factory != nullptr)
        iNetworkManager->setProxyFactory(factory->clone());
    else
        Logger::LogWarning("GetUserRequestMMF::GetUserRequestMMF", QStringLiteral("Using default ProxyFactory"));
    // The OAuth manager sends through this manager, so the cloned proxy factory applies to every
    // attempt.
    iOAuthManager->setNetworkManager(iNetworkManager);
}

GetUserRequestMMF::~GetUserRequestMMF()
{
    // Cut first so that a pending retry or a late requestReady cannot reach an object being
    // destroyed.
    iRetryTimer->disconnect();
    iOAuthManager->disconnect(this);
    // The OAuth manager, a child, drops its transfers before the network manager goes.
    iNetworkManager->setParent(nullptr);
    iNetworkManager->deleteLater();
}

void GetUserRequestMMF::GetUserSettings()
{
    Logger::LogInformation("GetUserRequestMMF::GetUserSettings", QString());
    // Read through the QPointer on each attempt: a destroyed service gives null, and the request
    // then goes with a zero server time difference and a default QNetworkRequest.
    const ConfigService* config = iConfigService.data();
    iOAuthRequest->initRequest(KQOAuthRequest::AuthorizedRequest, userUrl(),
                               config != nullptr ? config->getServerTimeDiff() : 0);
    iOAuthRequest->setHttpMethod(KQOAuthRequest::GET);
    KeysAndTokens::initOAuthRequest(iOAuthRequest, iPrefs, false, true);
    // Drops the connection made by an earlier attempt, so that after a retry onGotUser runs once
    // per reply, not once per attempt.
    iOAuthManager->disconnect(this);
    connect(iOAuthManager, &KQOAuthManager::requestReady, this, &GetUserRequestMMF::onGotUser);
    // The service's prepared request gives the headers and the transfer time-out, as on the
    // export road; the OAuth manager puts in the address and the signature.
    const QNetworkRequest prepared = config != nullptr ? config->getRequest(QString(), QString(), QString(), false)
                                                       : QNetworkRequest();
    iOAuthManager->executeRequest(iOAuthRequest, prepared);
}

// An OAuth error is retried with the unauthorized or network type and the error report plus an
// excerpt of the reply. A body with no readable user id is retried as a parse failure. Only
// success stores the id and emits mmfUserRetrieved.
void GetUserRequestMMF::onGotUser(QByteArray aArray)
{
    const char* where = "GetUserRequestMMF::onGotUser";
    // What the log and the error reports show of the reply.
    const QString shown = Logger::Excerpt(aArray);
    Logger::LogInformation(where, shown);
    const int error = iOAuthManager->lastError();
    Logger::LogInformation(where, QString::number(error));
    if (error != KQOAuthManager::NoError)
    {
        const QString text = ExportHelper::getErrorReport(iOAuthManager) + QLatin1Char(':') + shown;
        Logger::LogError(0, where, QStringLiteral("Could not retrieve settings. %1").arg(text));
        retryQuery(error == KQOAuthManager::RequestUnauthorized ? ERROR_UNAUTHORIZED : ERROR_NETWORK, text);
        return;
    }
    QString userId;
    // parseUserData writes userId only on success, so iUserId keeps its earlier value after any
    // failure.
    if (!parseUserData(aArray, userId))
    {
        Logger::LogError(0, where, QStringLiteral("Could not parse settings"));
        retryQuery(ERROR_PARSE, shown);
        return;
    }
    iUserId = userId;
    Logger::LogInformation(where, QStringLiteral("Retrieved all user MMF settings"));
    emit mmfUserRetrieved(iSessionID, iUserId);
}

bool GetUserRequestMMF::parseUserData(const QByteArray& aBody, QString& aUserId)
{
    const char* where = "GetUserRequestMMF::parseUserData";
    const QString shown = Logger::Excerpt(aBody);
    Logger::LogInformation(where, shown);
    Json::Value root;
    if (!JsonReply::read(aBody, root))
    {
        Logger::LogError(0, where, QStringLiteral("Could not parse JSON content"));
        return false;
    }
    qint32 status = 0;
    QString userId;
    switch (readUser(root, status, userId))
    {
    case Parse::Ok: aUserId = userId; return true;
    case Parse::NoUser:
        Logger::LogError(0, where, QStringLiteral("Could not access user info: %1").arg(shown));
        return false;
    case Parse::BadStatus:
        Logger::LogError(0, where, QStringLiteral("Error Status %1 in reply: %2").arg(status).arg(shown));
        return false;
    // Invalid leaves the switch and shares the generic log line below.
    case Parse::Invalid: break;
    }
    Logger::LogError(0, where, QStringLiteral("Invalid reply: %1").arg(shown));
    return false;
}

void GetUserRequestMMF::retryQuery(int aType, const QString& aText)
{
    // With the default of 3 attempts, failures one to three schedule retries 1, 2 and 3, and the
    // fourth failure is the one reported; with SetRetryAttempts(0) the first failure is reported
    // at once. Earlier failures are only logged.
    if (iRetryCount >= sNumRetryAttempts)
    {
        const ConfigService* config = iConfigService.data();
        ErrorSignaller::instance()->report(config != nullptr ? config->getMUID() : QString(), aType, aText);
        emit mmfUserFailure(iSessionID);
        return;
    }
    ++iRetryCount;
    Logger::LogInformation("GetUserRequestMMF::retryQuery", QStringLiteral("Schedule retry %1 of %2 in %3 seconds")
                                                                .arg(iRetryCount)
                                                                .arg(sNumRetryAttempts)
                                                                .arg(sRetryGapSecs));
    // The clamp keeps the millisecond product within int: a negative gap becomes 0, and a gap
    // above INT_MAX/1000 (2147483 for a 32-bit int) is capped.
    iRetryTimer->start(std::clamp(sRetryGapSecs, 0, std::numeric_limits<int>::max() / 1000) * 1000);
}

void GetUserRequestMMF::onDoRetry()
{
    Logger::LogInformation(
        "GetUserRequestMMF::onDoRetry",
        QStringLiteral("Retry %1 of %2 for getting user info").arg(iRetryCount).arg(sNumRetryAttempts));
    // Rebuilds the whole request through GetUserSettings instead of resending the earlier one.
    GetUserSettings();
}

void GetUserRequestMMF::SetRetryAttempts(int aRetries)
{
    // Read at each failure, so a change also reaches instances that are already running.
    sNumRetryAttempts = aRetries;
    Logger::LogInformation("GetUserRequestMMF::SetRetryAttempts", QStringLiteral("Num retries = %1").arg(aRetries));
}

int GetUserRequestMMF::retryAttempts()
{
    return sNumRetryAttempts;
}

void GetUserRequestMMF::SetRetryGapSeconds(int aSeconds)
{
    sRetryGapSecs = aSeconds;
    Logger::LogInformation("GetUserRequestMMF::SetRetryGapSeconds", QStringLiteral("Retry gap = %1 secs").arg(aSeconds));
}

int GetUserRequestMMF::retryGapSeconds()
{
    return sRetryGapSecs;
}

// Only trimmed here; the address is checked in userUrl each time a request is built.
void GetUserRequestMMF::SetApiUrl(const QString& aUrl) { apiUrl() = aUrl.trimmed(); }

QUrl GetUserRequestMMF::userUrl()
{
    // StrictMode makes a malformed address invalid instead of having Qt repair it.
    QUrl url(apiUrl(), QUrl::StrictMode);
    if (!ConfigService::isAcceptableUrl(url))
        return QUrl();
    QString path = url.path();
    // Trailing slashes are chopped, so a base path "/api/" becomes "/api/3.1/users/get_user" and
    // not "/api//3.1/users/get_user".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(USER_PATH));
    // Any query, fragment or user info given with the API address is dropped, leaving only the
    // scheme, host, port and the joined path.
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}
