#include "TarrowCore/ConfigService.h"

#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "TarrowBase/Logger.h"

#include <QUrl>

ConfigService::ConfigService(QObject* aParent) : ConfigService(nullptr, aParent) {}

ConfigService::ConfigService(INetworkAccessManager* aNetworkAccess, QObject* aParent)
    : QObject(aParent), iNetworkAccess(aNetworkAccess)
{
    if (iNetworkAccess == nullptr)
    {
        iNetworkAccess = new QNetworkAccessManagerWrapper(this);
        iOwnsNetworkAccess = true;
    }
}

ConfigService::~ConfigService() = default;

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
    iRequestTimeoutSecs = aSeconds > 0 ? aSeconds : 0;
}

void ConfigService::setTransferLimits(const TransferLimits& aLimits)
{
    iTransferLimits = aLimits;
    iHasTransferLimits = true;
}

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
    if (aTarget == this)
        return;
    if (aTarget == nullptr)
        aTarget = new ConfigService(iOwnsNetworkAccess ? nullptr : iNetworkAccess, nullptr);
    aTarget->iServiceUrls = iServiceUrls;
    aTarget->iConfigValues = iConfigValues;
    aTarget->iMUID = iMUID;
    aTarget->iConfigUrl = iConfigUrl;
    aTarget->iEnvironment = iEnvironment;
    aTarget->iProgram = iProgram;
    aTarget->iUserAgent = iUserAgent;
    aTarget->iServerTimeDiff = iServerTimeDiff;
    aTarget->iRequestTimeoutSecs = iRequestTimeoutSecs;
    aTarget->iTransferLimits = iTransferLimits;
    aTarget->iHasTransferLimits = iHasTransferLimits;
    aTarget->iConfigured = iConfigured;
}

bool ConfigService::isAcceptableUrl(const QUrl& aUrl)
{
    if (!aUrl.isValid() || aUrl.host().isEmpty())
        return false;
    const QString scheme = aUrl.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

QNetworkRequest ConfigService::getRequest(const QString& aUrl, const QString& aUser, const QString& aPassword,
                                          bool aAcceptJson) const
{
    QNetworkRequest request;
    if (!aUrl.isEmpty())
    {
        const QUrl url(aUrl, QUrl::StrictMode);
        if (isAcceptableUrl(url))
            request.setUrl(url);
        else
            Logger::LogWarning("ConfigService::getRequest",
                               QStringLiteral("Refused address with scheme \"%1\"").arg(url.scheme()));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (iRequestTimeoutSecs > 0)
        request.setTransferTimeout(iRequestTimeoutSecs * 1000);
    if (iHasTransferLimits)
        iTransferLimits.applyTo(request);
    if (!iUserAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, iUserAgent);
    if (aAcceptJson)
        request.setRawHeader("Accept", "application/json");
    if (!aUser.isEmpty())
    {
        const QByteArray credentials = (aUser + QLatin1Char(':') + aPassword).toUtf8().toBase64();
        request.setRawHeader("Authorization", "Basic " + credentials);
    }
    return request;
}
