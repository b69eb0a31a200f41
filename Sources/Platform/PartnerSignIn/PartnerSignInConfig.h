#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

class QSettings;

// The partner services that the user signs in to, by exporter type, and their sign-in addresses
// from the settings file's "Exporter" group: for a partner named N (its export name), N + "AuthorizeUrl"
// (the page the browser opens), N + "TokenUrl" (where the code or the verifier is traded for the
// user's token) and, for a signed service, N + "RequestTokenUrl" (temporary credentials); an
// OAuth 2 partner may add N + "Scope". "SignInTimeoutSecs" bounds each sign-in. Addresses that are
// not http(s) with a host, or token addresses that SecretAddressRule refuses, are dropped
// (logged without their value) and read as empty. Nothing is contacted until configured.
class PartnerSignInConfig
{
public:
    enum class Protocol
    {
        OAuth1,  // three-legged, requests signed with the consumer pair
        OAuth2  // authorization code with PKCE, bearer tokens
    };

    struct Partner
    {
        int exporterType;
        const char* name;  // the export name: settings keys and the OAuthConsumers sub-group
        Protocol protocol;
    };

    struct Endpoints
    {
        QUrl requestTokenUrl;
        QUrl authorizeUrl;
        QUrl tokenUrl;
        QString scope;
    };

    static constexpr int DEFAULT_TIMEOUT_SECS = 300;
    static constexpr int MAX_TIMEOUT_SECS = 3600;

    // The partner of an exporter type; null for a type without a sign-in of its own.
    static const Partner* partner(int aExporterType);

    // Reads the keys present; absent ones keep their value.
    void load(QSettings& aSettings);
    void setEndpoints(const QString& aPartner, const Endpoints& aEndpoints);
    Endpoints endpoints(const QString& aPartner) const;
    // Whole seconds, 1 to MAX_TIMEOUT_SECS.
    void setTimeoutSecs(int aSeconds);
    int timeoutSecs() const;

private:
    QHash<QString, Endpoints> iEndpoints;
    int iTimeoutSecs = DEFAULT_TIMEOUT_SECS;
};
