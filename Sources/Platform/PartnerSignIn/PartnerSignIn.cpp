/*
 * Builds one sign-in run for an exporter type. It takes the protocol from PartnerSignInConfig's
 * fixed partner table, the addresses and time-out from the config copy held here, and the consumer
 * pair from the keys, all looked up by the partner's export name. It then hands them to an OAuth 1
 * or OAuth 2 run created under aParent.
 */
#include "PartnerSignIn/PartnerSignIn.h"

#include "PartnerSignIn/OAuth1SignIn.h"
#include "PartnerSignIn/OAuth2SignIn.h"

#include "Outbound/OAuth/OAuthConsumerKeys.h"

PartnerSignIn::PartnerSignIn(const PartnerSignInConfig& aConfig, std::shared_ptr<const IOAuthConsumerKeys> aKeys)
    : iConfig(aConfig),
      iKeys(std::move(aKeys))
{
}

PartnerSignIn::~PartnerSignIn() = default;

PartnerSignInRun* PartnerSignIn::start(int aExporterType, QObject* aParent)
{
    // Null for an exporter type with no entry in the partner table, for example type 3, so the
    // caller gets no run at all.
    const PartnerSignInConfig::Partner* partner = PartnerSignInConfig::partner(aExporterType);
    if (!partner)
        return nullptr;
    const QString name = QLatin1String(partner->name);
    // A partner never loaded or set gets default-constructed Endpoints, with empty addresses and
    // an empty scope.
    const PartnerSignInConfig::Endpoints endpoints = iConfig.endpoints(name);
    // Without a keys object the run gets a default-constructed pair.
    const OAuthConsumerPair pair = iKeys ? iKeys->consumerPair(name) : OAuthConsumerPair();
    // Every protocol other than OAuth1 falls through to the OAuth 2 run below.
    if (partner->protocol == PartnerSignInConfig::Protocol::OAuth1)
    {
        OAuth1SignIn::Settings settings;
        settings.partner = name;
        settings.requestTokenUrl = endpoints.requestTokenUrl;
        settings.authorizeUrl = endpoints.authorizeUrl;
        settings.tokenUrl = endpoints.tokenUrl;
        settings.consumerKey = pair.key;
        settings.consumerSecret = pair.secret;
        settings.timeoutSecs = iConfig.timeoutSecs();
        return new OAuth1SignIn(settings, aParent);
    }
    OAuth2SignIn::Settings settings;
    settings.partner = name;
    settings.authorizeUrl = endpoints.authorizeUrl;
    settings.tokenUrl = endpoints.tokenUrl;
    settings.scope = endpoints.scope;
    // For OAuth 2 the pair's key becomes the client id and its secret becomes the client secret.
    settings.clientId = pair.key;
    settings.clientSecret = pair.secret;
    settings.timeoutSecs = iConfig.timeoutSecs();
    return new OAuth2SignIn(settings, aParent);
}
