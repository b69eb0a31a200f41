/*
 * Fetches a user profile in two steps over DownloadRequest. GetUserProfile checks the enable flag
 * and asks for the preferences. onGotUserPrefs parses them into iProfile and iEmail and then asks
 * for the settings; onGotSyncSettings stores that body and emits the profile. iRequest holds the
 * one request in flight, and takeRequest compares each answering sender with it so that stray
 * replies are ignored. A failure goes to retryQuery, which restarts from GetUserProfile after the
 * gap until the shared attempt count is spent. A forbidden or not-found answer to the preferences
 * ends the fetch at once as missing.
 */
#include "TarrowServices/GetUserRequestStridely.h"

#include "TarrowServices/ReplyFields.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/JsonReply.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"

#include <json/json.h>

#include <QLocale>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace
{
// Error types reported through ErrorSignaller; errorTypeOf and the reply handlers decide which
// failure gets which type.
const int ERROR_NOT_ENABLED = 1;
const int ERROR_PARSE = 10;
const int ERROR_NETWORK = 11;
const int ERROR_SSL = 98;
const int ERROR_MISSING = 112;
const int ERROR_TIMEOUT = 113;
// At most this many heart-rate zones are read, two values each, so only heartRateZones[0] to [9]
// are ever written.
const int MAX_ZONES = 5;

// Only a failed TLS handshake is told apart; every other network error code maps to the generic
// network type.
int errorTypeOf(int aCode) { return aCode == QNetworkReply::SslHandshakeFailedError ? ERROR_SSL : ERROR_NETWORK; }

// The reply's error report, a colon, then an excerpt of the body; used for the log line and for
// the report sent after the last retry.
QString failureText(INetworkReply* aReply, const QByteArray& aBody)
{
    return ExportHelper::getErrorReport(aReply) + QLatin1Char(':') + Logger::Excerpt(aBody);
}

// The unit from P's own member when it is a string, else from P's "default" member.
bool unitText(const Json::Value& aPrefs, const char* aName, QString& aUnit)
{
    Json::Value member;
    if (!ReplyFields::member(aPrefs, aName, true, member))
        return false;
    // For example {"distance":"km"} gives km, while {"distance":{},"default":{"distance":"mi"}}
    // takes mi from the default member; if neither yields a string, the lookup fails.
    if (member.isString())
        return ReplyFields::text(member, aUnit);
    Json::Value defaults;
    return ReplyFields::member(aPrefs, "default", true, defaults) && ReplyFields::member(defaults, aName, true, member)
           && ReplyFields::text(member, aUnit);
}

// km with kg gives 0, another distance with another weight gives 1, km with another weight gives
// 2, and another distance with kg gives 3. The comparison ignores case, so "KM" counts as km.
int unitsNumber(const QString& aDistance, const QString& aWeight)
{
    const bool km = aDistance.compare(QLatin1String("km"), Qt::CaseInsensitive) == 0;
    const bool kg = aWeight.compare(QLatin1String("kg"), Qt::CaseInsensitive) == 0;
    if (km)
        return kg ? 0 : 2;
    return kg ? 3 : 1;
}

// Parsing under the rules of ReplyFields; every member of a value that is not an object is null.
bool readPrefs(const Json::Value& aRoot, UserProfile& aProfile, QString& aEmail)
{
    const char* where = "GetUserRequestStridely::parseUserPrefs";
    Json::Value prefs;
    Json::Value metrics;
    Json::Value value;
    if (!ReplyFields::member(aRoot, "user_prefs", true, prefs)
        || !ReplyFields::member(aRoot, "user_metrics", true, metrics))
        return false;

    double number = 0;
    if (!ReplyFields::member(metrics, "weight_kg", true, value) || !ReplyFields::number(value, number)
        || !ReplyFields::scaled(number, 1000, aProfile.weight))
        return false;
    if (!ReplyFields::member(metrics, "height_metres", true, value) || !ReplyFields::number(value, number)
        || !ReplyFields::scaled(number, 1000, aProfile.height))
        return false;

    QString text;
    if (!ReplyFields::member(aRoot, "gender", true, value) || !ReplyFields::text(value, text))
        return false;
    // Any gender text starting with M or m counts as male; all other text, including an empty
    // string, leaves isMale false.
    aProfile.isMale = text.startsWith(QLatin1Char('M'), Qt::CaseInsensitive);
    if (!ReplyFields::member(aRoot, "birthdate", true, value) || !ReplyFields::text(value, text))
        return false;
    // A birthdate that is not in yyyy-MM-dd form gives an invalid QDate, not a failure; the C
    // locale keeps the parsing independent of the user's locale.
    aProfile.dateOfBirth = QLocale::c().toDate(text, QStringLiteral("yyyy-MM-dd"));
    if (!ReplyFields::member(prefs, "clock", true, value) || !ReplyFields::text(value, text))
        return false;
    // Only "24hr", in any case, selects the 24-hour clock; any other clock text gives false.
    aProfile.is24hr = text.compare(QLatin1String("24hr"), Qt::CaseInsensitive) == 0;
    if (!ReplyFields::member(prefs, "week_start_day", true, value))
        return false;
    // A week start that is not a string, such as null, leaves weekStartDay unchanged instead of
    // failing the parse.
    if (value.isString())
        aProfile.weekStartDay = TarrowDayOfWeek::FromString(QString::fromStdString(value.asString()), nullptr);

    QString distance;
    QString weight;
    if (!unitText(prefs, "distance", distance) || !unitText(prefs, "weight", weight))
        return false;
    aProfile.units = unitsNumber(distance, weight);

    if (!ReplyFields::member(metrics, "hr_zones", true, value))
        return false;
    int zones = 0;
    // An hr_zones value that is not an array means no zones. With seven zones only the first five
    // are read. A zone whose start or end cannot be read as an integer fails the whole parse.
    if (value.isArray())
    {
        zones = std::min<int>(value.size(), MAX_ZONES);
        for (int i = 0; i < zones; ++i)
        {
            const Json::Value& zone = value[Json::ArrayIndex(i)];
            Json::Value start;
            Json::Value end;
            // Zone i fills slots 2i and 2i+1, so the third zone (i = 2) writes heartRateZones[4]
            // and [5].
            if (!ReplyFields::member(zone, "start", true, start)
                || !ReplyFields::integer(start, aProfile.heartRateZones[2 * i])
                || !ReplyFields::member(zone, "end", true, end)
                || !ReplyFields::integer(end, aProfile.heartRateZones[2 * i + 1]))
                return false;
            Logger::LogInformation(where, QStringLiteral("zone %1 hr start %2 end %3")
                                              .arg(i + 1)
                                              .arg(aProfile.heartRateZones[2 * i])
                                              .arg(aProfile.heartRateZones[2 * i + 1]));
        }
    }
    // Follows the count just read, so an empty array clears the flag; zone values left from an
    // earlier parse are not cleared.
    aProfile.hasHeartRateZones = zones != 0;

    if (!ReplyFields::member(aRoot, "email", true, value) || !ReplyFields::text(value, aEmail))
        return false;
    return true;
}
}

int GetUserRequestStridely::sNumRetryAttempts = 3;
int GetUserRequestStridely::sTimeoutSecs = 40;
int GetUserRequestStridely::sRetryGapSecs = 5;

GetUserRequestStridely::GetUserRequestStridely(const SessionID& aID, const PreferenceData& aPrefs,
                                               const ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iSessionID(aID), iPrefs(aPrefs), iConfigService(aConfigService), iRetryTimer(new QTimer(this))
{
    iRetryTimer->setSingleShot(true);
    connect(iRetryTimer, &QTimer::timeout, this, &GetUserRequestStridely::onDoRetry);
}

GetUserRequestStridely::~GetUserRequestStridely()
{
    iRetryTimer->disconnect();
    iRetryTimer->setParent(nullptr);
    iRetryTimer->deleteLater();
    // A request on its way has nobody left to answer.
    if (iRequest)
    {
        iRequest->disconnect(this);
        // The connection is cut before the abort, so the abort cannot call back into an object
        // being destroyed.
        iRequest->abort();
        iRequest->deleteLater();
    }
}

void GetUserRequestStridely::GetUserProfile()
{
    const char* where = "GetUserRequestStridely::GetUserProfile";
    Logger::LogInformation(where, QStringLiteral("Send userprefs request"));
    // A disabled flag ends the fetch at once with one report and the failure signal; it uses no
    // retries.
    if (!iPrefs.stridelyEnabled)
    {
        const QString text = QStringLiteral("Stridely not enabled");
        Logger::LogError(0, where, text);
        ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), ERROR_NOT_ENABLED,
                                           text);
        emit stridelyUserFailure(iSessionID);
        return;
    }
    // Each send replaces iRequest, and takeRequest drops answers from any request that no longer
    // matches it.
    sendRequest(CSKey::user_prefs, &GetUserRequestStridely::onGotUserPrefs);
}

void GetUserRequestStridely::getSyncSettings()
{
    sendRequest(CSKey::setting_get, &GetUserRequestStridely::onGotSyncSettings);
}

// Builds a DownloadRequest for the service URL stored under aKey, passing the token pair and the
// attempt count and time-out as they stand now, and connects its reply signal to aSlot.
void GetUserRequestStridely::sendRequest(const char* aKey, void (GetUserRequestStridely::*aSlot)())
{
    const ConfigService* config = iConfigService.data();
    const QString url = config != nullptr ? config->getServiceUrl(QLatin1String(aKey)) : QString();
    // Without a service the request ends at once without a reply, as a time-out does.
    auto* request = new DownloadRequest(config, url, sNumRetryAttempts, sTimeoutSecs, iPrefs.stridelyToken,
                                        iPrefs.stridelyTokenSecret, false);
    iRequest = request;
    connect(request, &INetworkRequest::reply, this, aSlot);
}

INetworkRequest* GetUserRequestStridely::takeRequest()
{
    // sender() is the request whose reply signal ran this slot; one that is not the current
    // iRequest, such as an older request still answering, is ignored and not deleted.
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request == nullptr || request != iRequest)
        return nullptr;
    // Cleared before any handling so that a retry or the next step can set a new request;
    // deleteLater keeps the request alive while this slot reads its reply.
    iRequest = nullptr;
    request->deleteLater();
    return request;
}

void GetUserRequestStridely::onGotUserPrefs()
{
    const char* where = "GetUserRequestStridely::onGotUserPrefs";
    INetworkRequest* request = takeRequest();
    if (request == nullptr)
        return;
    INetworkReply* reply = request->getReply();
    // A request that ended without a reply is treated as a time-out and retried.
    if (reply == nullptr)
    {
        Logger::LogError(0, where, QStringLiteral("Timeout"));
        retryQuery(ERROR_TIMEOUT, QStringLiteral("Timeout"));
        return;
    }
    const int code = reply->getErrorCode();
    const QByteArray body = reply->readAll();
    if (code == QNetworkReply::NoError)
    {
        if (parseUserPrefs(body, iProfile, iEmail))
        {
            getSyncSettings();
            return;
        }
        const QString text = QStringLiteral("Failed to parse reply: %1").arg(Logger::Excerpt(body));
        Logger::LogError(0, where, text);
        retryQuery(ERROR_PARSE, text);
        return;
    }
    // A forbidden-operation or not-found answer means the tokens are unknown to the server: it is
    // reported once and ends with stridelyUserMissing, with no retry.
    if (code == QNetworkReply::ContentOperationNotPermittedError || code == QNetworkReply::ContentNotFoundError)
    {
        Logger::LogInformation(where, QStringLiteral("Tokens not found on server"));
        ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), ERROR_MISSING,
                                           QString());
        emit stridelyUserMissing(iSessionID);
        return;
    }
    const QString text = failureText(reply, body);
    Logger::LogError(0, where, text);
    retryQuery(errorTypeOf(code), text);
}

void GetUserRequestStridely::onGotSyncSettings()
{
    const char* where = "GetUserRequestStridely::onGotSyncSettings";
    INetworkRequest* request = takeRequest();
    if (request == nullptr)
        return;
    INetworkReply* reply = request->getReply();
    if (reply == nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("TIMEOUT"));
        Logger::LogError(0, where, QStringLiteral("Timeout"));
        retryQuery(ERROR_TIMEOUT, QStringLiteral("Timeout"));
        return;
    }
    const int code = reply->getErrorCode();
    const QByteArray body = reply->readAll();
    if (code == QNetworkReply::NoError)
    {
        // A successful body is stored as settings to apply normally; a conflict body is stored the
        // same way but with forceSync set. Both cases go on to emit the profile.
        iProfile.settingsSync = body;
        iProfile.forceSync = false;
        Logger::LogInformation(where, QStringLiteral("Settings PATCH %1 bytes").arg(body.size()));
        Logger::LogTrace(where, QStringLiteral("Settings PATCH: %1").arg(Logger::HexExcerpt(body)));
    }
    else if (code == QNetworkReply::ContentConflictError)
    {
        iProfile.settingsSync = body;
        iProfile.forceSync = true;
        Logger::LogInformation(where, QStringLiteral("Settings FORCE %1 bytes").arg(body.size()));
        Logger::LogInformation(where, QStringLiteral("Settings FORCE: %1").arg(Logger::HexExcerpt(body)));
    }
    else
    {
        const QString text = failureText(reply, body);
        Logger::LogError(0, where, text);
        retryQuery(errorTypeOf(code), text);
        return;
    }
    // Reached only on success or conflict. iRetryCount is not reset, so later fetches on this
    // object share the attempts that remain.
    emit stridelyUserRetrieved(iSessionID, iProfile, iEmail);
}

void GetUserRequestStridely::retryQuery(int aType, const QString& aText)
{
    // With 3 attempts allowed, failures one to three schedule retries and the fourth is reported
    // and ends the fetch with stridelyUserFailure; this count covers failures of both steps
    // together.
    if (iRetryCount >= sNumRetryAttempts)
    {
        ErrorSignaller::instance()->report(iConfigService ? iConfigService->getMUID() : QString(), aType, aText);
        emit stridelyUserFailure(iSessionID);
        return;
    }
    ++iRetryCount;
    Logger::LogInformation("GetUserRequestStridely::retryQuery", QStringLiteral("Schedule retry %1 of %2 in %3 seconds")
                                                                     .arg(iRetryCount)
                                                                     .arg(sNumRetryAttempts)
                                                                     .arg(sRetryGapSecs));
    // Clamped as in the other request classes: a negative gap becomes 0 and the millisecond
    // product cannot overflow int.
    iRetryTimer->start(std::clamp(sRetryGapSecs, 0, std::numeric_limits<int>::max() / 1000) * 1000);
}

void GetUserRequestStridely::onDoRetry()
{
    Logger::LogInformation(
        "GetUserRequestStridely::onDoRetry",
        QStringLiteral("Retry %1 of %2 for getting user info").arg(iRetryCount).arg(sNumRetryAttempts));
    // Always from the preferences: the settings alone would go with an old profile.
    GetUserProfile();
}

bool GetUserRequestStridely::parseUserPrefs(const QByteArray& aBody, UserProfile& aProfile, QString& aEmail)
{
    const char* where = "GetUserRequestStridely::parseUserPrefs";
    const QString shown = Logger::Excerpt(aBody);
    Logger::LogInformation(where, shown);
    Json::Value root;
    if (!JsonReply::read(aBody, root))
    {
        Logger::LogError(0, where, QStringLiteral("Could not parse JSON content: %1").arg(shown));
        return false;
    }
    if (!readPrefs(root, aProfile, aEmail))
    {
        Logger::LogError(0, where, QStringLiteral("Invalid reply: %1").arg(shown));
        return false;
    }
    // The C locale prints the birth date in the same form it was parsed from; an invalid date
    // prints as an empty string.
    const QLocale c = QLocale::c();
    Logger::LogInformation(where, QStringLiteral("email %1").arg(aEmail));
    Logger::LogInformation(where, QStringLiteral("wgt %1 hgt %2 isMale %3")
                                      .arg(aProfile.weight)
                                      .arg(aProfile.height)
                                      .arg(aProfile.isMale ? 1 : 0));
    Logger::LogInformation(where, QStringLiteral("is24hr %1 units %2 dob %3 weekStartDay %4")
                                      .arg(aProfile.is24hr ? 1 : 0)
                                      .arg(aProfile.units)
                                      .arg(c.toString(aProfile.dateOfBirth, QStringLiteral("yyyy-MM-dd")),
                                           aProfile.weekStartDay.ToString()));
    return true;
}

void GetUserRequestStridely::SetRetryAttempts(int aRetries)
{
    // Read at each failure and each time a request is built, so a change also reaches instances
    // that are already running.
    sNumRetryAttempts = aRetries;
    Logger::LogInformation("GetUserRequestStridely::SetRetryAttempts", QStringLiteral("Num retries = %1").arg(aRetries));
}

int GetUserRequestStridely::retryAttempts()
{
    return sNumRetryAttempts;
}

void GetUserRequestStridely::SetTimeoutSecs(int aSeconds)
{
    // Read when each request is built; a request already sent keeps the value it was given.
    sTimeoutSecs = aSeconds;
    Logger::LogInformation("GetUserRequestStridely::SetTimeoutSecs", QStringLiteral("Timeout = %1").arg(aSeconds));
}

int GetUserRequestStridely::timeoutSecs()
{
    return sTimeoutSecs;
}

void GetUserRequestStridely::SetRetryGapSeconds(int aSeconds)
{
    sRetryGapSecs = aSeconds;
    Logger::LogInformation("GetUserRequestStridely::SetRetryGapSeconds",
                           QStringLiteral("Retry gap = %1 secs").arg(aSeconds));
}

int GetUserRequestStridely::retryGapSeconds()
{
    return sRetryGapSecs;
}
