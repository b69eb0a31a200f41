/*
 * Keeps one configuration service's table of service addresses and table of values, filled in
 * three layers: a built-in JSON defaults resource, a fetched JSON document, and the "Config"
 * section of prefs.ini. getConfiguration queues addresses, and startNextFetch runs one
 * DownloadRequest at a time, adding the Params as query items. onFetchReply rebuilds the tables,
 * records the server clock difference or the 503 retry estimate, signals the outcome and starts
 * the next queued address. The time-out, retry count, ephemeris days and update receiver are
 * statics shared by every instance. getRequest builds QNetworkRequests from the instance's user
 * agent, time-out, transfer limits and credentials.
 */
#include "TarrowCore/ConfigService.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowCore/VersionChecker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

// These are shared by every instance and read when each fetch starts; setTimeoutSeconds turns
// values below 1 back into this 30.
int ConfigService::sTimeoutSecs = 30;
int ConfigService::sNumNetworkRetries = 3;
int ConfigService::sEphemerisDays = 3;

namespace
{
// There is one update receiver for the whole program; the QPointer becomes null when the receiver
// is destroyed, and checkMinimumVersion then skips the call.
QPointer<QObject> updateReceiver;
QByteArray updateSlot;

// Booleans become "1"/"0", and numbers are written in the C locale with up to 15 significant
// digits, so 30 gives "30" and 2.5 gives "2.5" whatever the user's locale. Arrays, objects and
// null give empty text.
QString valueText(const QJsonValue& aValue)
{
    if (aValue.isString())
        return aValue.toString();
    if (aValue.isBool())
        return aValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (aValue.isDouble())
        return QLocale::c().toString(aValue.toDouble(), 'g', 15);
    return QString();
}
}

ConfigService::Params::Params() = default;

ConfigService::Params::Params(const QString& aVersion, const QString& aLocale) : version(aVersion), locale(aLocale) {}

ConfigService::Params::Params(const QString& aVersion, const FitnessDeviceInfo& aDevice, const QString& aLocale,
                              int aEphemerisDays)
    : version(aVersion), locale(aLocale), hasDevice(true), device(aDevice), ephemerisDays(aEphemerisDays)
{
}

// With a null access, the other constructor creates and owns one; here Params stay empty and no
// defaults are loaded.
ConfigService::ConfigService(QObject* aParent) : ConfigService(nullptr, aParent) {}

ConfigService::ConfigService(const Params& aParams, QNetworkProxyFactory* aProxyFactory, QObject* aParent)
    : QObject(aParent), iParams(aParams)
{
    auto* manager = new QNetworkAccessManager(this);
    if (aProxyFactory != nullptr)
        manager->setProxyFactory(aProxyFactory);
    iNetworkAccess = new QNetworkAccessManagerWrapper(manager, this);
    // Marks the access as this instance's own, so createOrCloneTo gives a copy a fresh access
    // instead of sharing this one.
    iOwnsNetworkAccess = true;
    if (aParams.hasDevice)
        iMUID = QString::fromStdWString(aParams.device.getMUID());
    loadDefaultsAndOverrides();
}

ConfigService::ConfigService(INetworkAccessManager* aNetworkAccess, QObject* aParent)
    : QObject(aParent), iNetworkAccess(aNetworkAccess)
{
    if (iNetworkAccess == nullptr)
    {
        iNetworkAccess = new QNetworkAccessManagerWrapper(this);
        iOwnsNetworkAccess = true;
    }
}

ConfigService::~ConfigService()
{
    // An unfinished fetch is aborted and deleted here; addresses still waiting in the queue go
    // with the object.
    if (iFetch != nullptr)
    {
        iFetch->abort();
        delete iFetch;
    }
}

QString ConfigService::getServiceUrl(const QString& aKey) const
{
    return iServiceUrls.value(aKey);
}

void ConfigService::setServiceUrl(const QString& aKey, const QString& aUrl)
{
    iServiceUrls.insert(aKey, aUrl);
}

QString ConfigService::getConfigValue(const QString& aKey) const
{
    return iConfigValues.value(aKey);
}

void ConfigService::setConfigValue(const QString& aKey, const QString& aValue)
{
    iConfigValues.insert(aKey, aValue);
}

QString ConfigService::getMUID() const { return iMUID; }
void ConfigService::setMUID(const QString& aMUID) { iMUID = aMUID; }
qint64 ConfigService::getServerTimeDiff() const { return iServerTimeDiff; }
void ConfigService::setServerTimeDiff(qint64 aSeconds) { iServerTimeDiff = aSeconds; }
QString ConfigService::getConfigUrl() const { return iConfigUrl; }
void ConfigService::setConfigUrl(const QString& aUrl) { iConfigUrl = aUrl; }
bool ConfigService::isConfigured() const { return iConfigured; }
void ConfigService::setConfigured(bool aConfigured) { iConfigured = aConfigured; }
void ConfigService::setEnvironment(const QString& aEnvironment) { iEnvironment = aEnvironment; }
void ConfigService::setProgram(const QString& aProgram) { iProgram = aProgram; }
void ConfigService::setUserAgent(const QString& aUserAgent) { iUserAgent = aUserAgent; }
int ConfigService::getRequestTimeoutSecs() const { return iRequestTimeoutSecs; }
INetworkAccessManager* ConfigService::getNetworkAccess() const { return iNetworkAccess; }

void ConfigService::setRequestTimeoutSecs(int aSeconds)
{
    // Negative values are stored as 0, which getRequest reads as "set no transfer time-out".
    iRequestTimeoutSecs = aSeconds > 0 ? aSeconds : 0;
}

void ConfigService::setTransferLimits(const TransferLimits& aLimits)
{
    iTransferLimits = aLimits;
    iHasTransferLimits = true;
}

// The current name is handed out even when the comparison fails; an empty environment never
// matches, not even an empty aName.
bool ConfigService::isEnvironment(const QString& aName, QString* aEnvironment) const
{
    if (aEnvironment != nullptr)
        *aEnvironment = iEnvironment;
    return !iEnvironment.isEmpty() && iEnvironment.compare(aName, Qt::CaseInsensitive) == 0;
}

bool ConfigService::isProgram(const QString& aName, QString* aProgram) const
{
    if (aProgram != nullptr)
        *aProgram = iProgram;
    return !iProgram.isEmpty() && iProgram.compare(aName, Qt::CaseInsensitive) == 0;
}

void ConfigService::createOrCloneTo(ConfigService*& aTarget) const
{
    // Cloning onto itself does nothing. A new target gets a null access when this instance owns
    // its own, so the target creates its own; otherwise both share the outside access. The new
    // object has no parent, so the caller owns it.
    if (aTarget == this)
        return;
    if (aTarget == nullptr)
        aTarget = new ConfigService(iOwnsNetworkAccess ? nullptr : iNetworkAccess, nullptr);
    aTarget->copyValuesFrom(*this);
}

void ConfigService::copyValuesFrom(const ConfigService& aOther)
{
    // Only configuration state is copied; the network access, its ownership, the queue and any
    // running fetch stay the target's own.
    iServiceUrls = aOther.iServiceUrls;
    iConfigValues = aOther.iConfigValues;
    iMUID = aOther.iMUID;
    iConfigUrl = aOther.iConfigUrl;
    iEnvironment = aOther.iEnvironment;
    iProgram = aOther.iProgram;
    iUserAgent = aOther.iUserAgent;
    iServerTimeDiff = aOther.iServerTimeDiff;
    iRetryTimeSecs = aOther.iRetryTimeSecs;
    iRequestTimeoutSecs = aOther.iRequestTimeoutSecs;
    iTransferLimits = aOther.iTransferLimits;
    iHasTransferLimits = aOther.iHasTransferLimits;
    iConfigured = aOther.iConfigured;
    iParams = aOther.iParams;
    iUnavailable = aOther.iUnavailable;
}

void ConfigService::replaceWith(const ConfigService* aOther)
{
    if (aOther != nullptr && aOther != this)
        copyValuesFrom(*aOther);
}

bool ConfigService::isChecking() const { return iFetch != nullptr || !iPendingFetches.isEmpty(); }
bool ConfigService::configServiceUnavailable() const { return iUnavailable; }
QString ConfigService::getCurTarrowVersion() const { return iParams.version; }
const ConfigService::Params& ConfigService::getParams() const { return iParams; }

// Retries below 1 become 0. Ephemeris days are stored as given.
void ConfigService::setTimeoutSeconds(int aSeconds) { sTimeoutSecs = aSeconds > 0 ? aSeconds : 30; }
int ConfigService::getTimeoutSeconds() { return sTimeoutSecs; }
void ConfigService::setNumNetworkRetries(int aRetries) { sNumNetworkRetries = aRetries > 0 ? aRetries : 0; }
int ConfigService::getNumNetworkRetries() { return sNumNetworkRetries; }
void ConfigService::setEphemerisDays(int aDays) { sEphemerisDays = aDays; }
int ConfigService::getEphemerisDays() { return sEphemerisDays; }

void ConfigService::setTarrowUpdateSlot(QObject* aReceiver, const char* aSlot)
{
    updateReceiver = aReceiver;
    // The slot name is kept only together with a receiver, so a null receiver also clears it; it
    // is passed to QMetaObject::invokeMethod as a plain method name.
    updateSlot = aReceiver != nullptr && aSlot != nullptr ? QByteArray(aSlot) : QByteArray();
}

bool ConfigService::serverTimeDiffFromDate(const QByteArray& aDate, qint64& aSeconds)
{
    // RFC 7231's preferred form, always in English and GMT whatever the user's locale.
    QDateTime server = QLocale::c().toDateTime(QString::fromLatin1(aDate).trimmed(),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!server.isValid())
        return false;
    // The format is parsed as local time; switching the spec to UTC keeps the same clock fields
    // and reads them as GMT, without shifting them.
    server.setTimeSpec(Qt::UTC);
    // Positive when the server clock is ahead, e.g. a Date 90 s past the local clock gives +90.
    aSeconds = server.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    return true;
}

QString ConfigService::getEnvironment() const { return iEnvironment; }
int ConfigService::configServiceRetryTime() const { return iRetryTimeSecs; }

int ConfigService::retryAfterSeconds(const QByteArray& aRetryAfter, const QByteArray& aServerDate)
{
    const QByteArray text = aRetryAfter.trimmed();
    if (text.isEmpty())
        return -1;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    // "120" gives 120, "-5" gives -1, and a number beyond int is capped at INT_MAX.
    if (isNumber)
        return seconds < 0 ? -1 : static_cast<int>(qMin<qint64>(seconds, std::numeric_limits<int>::max()));
    // A date: the distance from the answer's own clock when it sent one, else from ours.
    qint64 untilRetry = 0;
    if (!serverTimeDiffFromDate(text, untilRetry))
        return -1;
    qint64 serverAhead = 0;
    // untilRetry is retry date minus local now; subtracting (server Date minus local now) leaves
    // retry date minus server now. Example: retry 300 s after the server's Date with the server
    // 3600 s ahead of us: 3900 − 3600 = 300.
    if (!aServerDate.isEmpty() && serverTimeDiffFromDate(aServerDate, serverAhead))
        untilRetry -= serverAhead;
    // A retry date already past clamps to 0.
    return static_cast<int>(qBound<qint64>(0, untilRetry, std::numeric_limits<int>::max()));
}

void ConfigService::getConfiguration(const QString& aUrl)
{
    // The queue's first entry is always the fetch in flight; onFetchReply removes it.
    iPendingFetches << aUrl;
    if (iFetch == nullptr)
        startNextFetch();
}

void ConfigService::startNextFetch()
{
    // Called only with a non-empty queue.
    const QString url = iPendingFetches.first();
    iConfigUrl = url;
    // Clears the status of the previous fetch, so an earlier 503 and its retry estimate do not
    // carry over.
    iUnavailable = false;
    iRetryTimeSecs = -1;
    QUrl address(url, QUrl::StrictMode);
    QUrlQuery query(address);
    // These items are added to any query the address already has.
    query.addQueryItem(QStringLiteral("app_version"), iParams.version);
    query.addQueryItem(QStringLiteral("locale"), iParams.locale);
    if (iParams.hasDevice)
    {
        query.addQueryItem(QStringLiteral("muid"), QString::fromStdWString(iParams.device.getMUID()));
        query.addQueryItem(QStringLiteral("product_id"), QString::fromStdString(iParams.device.getProductId()));
        query.addQueryItem(QStringLiteral("fw_version"), QString::fromStdString(iParams.device.getSwVersion()));
        query.addQueryItem(QStringLiteral("ephemeris_days"), QString::number(iParams.ephemerisDays));
    }
    address.setQuery(query);
    Logger::LogInformation("ConfigService::getConfiguration", QStringLiteral("Fetch %1").arg(url));
    iFetch = new DownloadRequest(this, address.toString(QUrl::FullyEncoded), sNumNetworkRetries, sTimeoutSecs,
                                 QString(), QString(), true);
    iFetch->setMaxBodyBytes(MAX_DOCUMENT_BYTES);
    connect(iFetch, &INetworkRequest::reply, this, &ConfigService::onFetchReply);
}

void ConfigService::onFetchReply(bool aOk)
{
    // iFetch is cleared first, so a getConfiguration made from a connected slot starts its fetch
    // at once; the iFetch check at the end then keeps a second fetch from starting.
    DownloadRequest* fetch = iFetch;
    iFetch = nullptr;
    iPendingFetches.removeFirst();
    INetworkReply* reply = fetch->getReply();
    QString error;
    if (aOk && reply != nullptr)
    {
        const QByteArray body = reply->readAll();
        qint64 diff = 0;
        if (serverTimeDiffFromDate(reply->getRawHeader("Date"), diff))
            iServerTimeDiff = diff;
        // The tables are rebuilt from the defaults before the document is applied, so keys the
        // server drops revert to the defaults instead of keeping stale values. The overrides
        // applied last win over the server.
        loadDefaultsAndOverrides();
        // A body that is not a JSON object sets the error and leaves the defaults and overrides in
        // force. The environment and program then stay unchanged, and iConfigured ends false.
        applyDocument(body, true, &error);
        applyOverrides();
    }
    else
    {
        // Only HTTP 503 counts as unavailable; other failures keep the retry time at -1 from
        // startNextFetch.
        iUnavailable = reply != nullptr && reply->getHttpStatus() == 503;
        if (iUnavailable)
            iRetryTimeSecs = retryAfterSeconds(reply->getRawHeader("Retry-After"), reply->getRawHeader("Date"));
        error = fetch->getErrorReport();
    }
    // Deleted later because this runs inside the request's own reply signal.
    fetch->deleteLater();
    iConfigured = error.isEmpty();
    Logger::LogInformation("ConfigService::onFetchReply",
                           QStringLiteral("Config from %1: %2").arg(iConfigUrl, iConfigured ? QStringLiteral("OK") : error));
    // A waiting fetch keeps isChecking true while this answer is handled; it starts afterwards.
    const QPointer<ConfigService> alive(this);
    if (iConfigured)
    {
        checkMinimumVersion();
    }
    else
    {
        emit uploadError(error);
    }
    // A slot of uploadError, or the update receiver, may delete this service; the QPointer tells
    // whether it still exists before more signals or fetches.
    if (!alive.isNull())
        emit configServiceReply(iConfigured);
    if (!alive.isNull() && iFetch == nullptr && !iPendingFetches.isEmpty())
        startNextFetch();
}

void ConfigService::checkMinimumVersion()
{
    const QString minimum = getConfigValue(QString::fromLatin1(CSKey::minimum_tarrow));
    // Nothing happens without a configured minimum, with a version that is not older, or with no
    // live receiver.
    if (minimum.isEmpty() || !VersionChecker::isOlder(iParams.version, minimum) || updateReceiver.isNull())
        return;
    Logger::LogInformation("ConfigService::checkMinimumVersion",
                           QStringLiteral("Version %1 older than minimum %2").arg(iParams.version, minimum));
    // AutoConnection calls the slot directly on the receiver's own thread and queues the call
    // otherwise.
    QMetaObject::invokeMethod(updateReceiver.data(), updateSlot.constData(), Qt::AutoConnection,
                              Q_ARG(ConfigService*, this));
}

void ConfigService::loadDefaultsAndOverrides()
{
    // Clearing first drops keys from earlier fetches. A missing resource leaves only the
    // overrides, and the environment and program are left untouched.
    iServiceUrls.clear();
    iConfigValues.clear();
    QFile defaults(QString::fromLatin1(DEFAULTS_RESOURCE));
    if (defaults.open(QIODevice::ReadOnly))
        applyDocument(defaults.readAll(), false, nullptr);
    else
        Logger::LogWarning("ConfigService::loadDefaults", QStringLiteral("No defaults resource"));
    applyOverrides();
}

// Merges into the current tables, so keys absent from the document keep their values. A missing
// "services" or "values" yields an empty object and changes nothing. A service entry that is not a
// string is stored as empty text.
void ConfigService::applyDocument(const QByteArray& aJson, bool aFromServer, QString* aError)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(aJson, &parseError);
    if (!document.isObject())
    {
        if (aError != nullptr)
            *aError = QStringLiteral("Configuration is not a JSON object");
        return;
    }
    const QJsonObject root = document.object();
    const QJsonObject services = root.value(QStringLiteral("services")).toObject();
    for (auto it = services.begin(); it != services.end(); ++it)
        iServiceUrls.insert(it.key(), it.value().toString());
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        iConfigValues.insert(it.key(), valueText(it.value()));
    if (aFromServer)
    {
        // From the server, an absent "environment" or "program" clears the stored name.
        iEnvironment = root.value(QStringLiteral("environment")).toString();
        iProgram = root.value(QStringLiteral("program")).toString();
    }
}

void ConfigService::applyOverrides()
{
    const IniFile preferences = TarrowIni::GetPreferences();
    const QString section = QStringLiteral("Config");
    for (const QString& key : preferences.GetKeys(section))
    {
        QString value;
        preferences.GetKeyValue(section, key, value);
        // Only a key already known as a service replaces an address; an override for a service
        // found in neither the defaults nor the document goes to the values instead.
        if (iServiceUrls.contains(key))
            iServiceUrls.insert(key, value);
        else
            iConfigValues.insert(key, value);
        Logger::LogInformation("ConfigService::applyOverrides", QStringLiteral("Override %1").arg(key));
    }
}

bool ConfigService::isAcceptableUrl(const QUrl& aUrl)
{
    if (!aUrl.isValid() || aUrl.host().isEmpty())
        return false;
    const QString scheme = aUrl.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" passes; file, ftp or host-less addresses
    // fail.
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

QNetworkRequest ConfigService::getRequest(const QString& aUrl, const QString& aUser, const QString& aPassword,
                                          bool aAcceptJson) const
{
    QNetworkRequest request;
    // Parsed strictly, so a malformed address is invalid and refused below; an empty aUrl leaves
    // the URL empty without a warning.
    const QUrl url(aUrl, QUrl::StrictMode);
    if (!aUrl.isEmpty())
    {
        if (isAcceptableUrl(url))
            request.setUrl(url);
        else
            Logger::LogWarning("ConfigService::getRequest",
                               QStringLiteral("Refused address with scheme \"%1\"").arg(url.scheme()));
    }
    // Credentials go only where the rule for secrets lets them: a request refused there keeps
    // neither its address nor them, and one without an address (set later) gets none.
    bool credentials = !aUser.isEmpty();
    // A URL refused by the rule is cleared along with the credentials, so the request fails when
    // sent rather than going out without authentication.
    if (credentials && !request.url().isEmpty() && !SecretAddressRule::admits(url, "ConfigService::getRequest"))
        request.setUrl(QUrl());
    if (credentials && request.url().isEmpty())
        credentials = false;
    // Redirects come back to the caller instead of being followed with the same headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (iRequestTimeoutSecs > 0)
        request.setTransferTimeout(iRequestTimeoutSecs * 1000);
    if (iHasTransferLimits)
        iTransferLimits.applyTo(request);
    if (!iUserAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, iUserAgent);
    if (aAcceptJson)
        request.setRawHeader("Accept", "application/json");
    if (credentials)
    {
        // "user:password" in UTF-8, then Base64, as Basic authentication expects; user "a" with
        // password "b" gives "YTpi".
        const QByteArray credentials = (aUser + QLatin1Char(':') + aPassword).toUtf8().toBase64();
        request.setRawHeader("Authorization", "Basic " + credentials);
    }
    return request;
}
