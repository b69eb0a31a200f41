/*
 * Holds the fixed table of partners by exporter type, along with each partner's sign-in addresses,
 * scope and time-out. load reads these from the "Exporter" group of a settings file, and each
 * address is checked before it is kept. Loads merge over what is already held, so values from
 * setEndpoints or an earlier load survive keys that are absent. endpoints() answers empty for any
 * name never stored.
 */
#include "PartnerSignIn/PartnerSignInConfig.h"

#include "Outbound/Road/ExporterNames.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SettingsFile.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/SecretAddressRule.h"

#include <QSettings>

#include <algorithm>

namespace
{
using Protocol = PartnerSignInConfig::Protocol;

// Built on first use: the export names are the export library's.
const QList<PartnerSignInConfig::Partner>& partners()
{
    // A function-local static, initialised once on the first call even across threads. Type 3 has
    // no entry, so partner(3) is null.
    static const QList<PartnerSignInConfig::Partner> table = {
        {0, ExporterNames::MapMyFitness(), Protocol::OAuth1},   {1, ExporterNames::RunKeeper(), Protocol::OAuth2},
        {2, ExporterNames::Strava(), Protocol::OAuth2},         {4, ExporterNames::Endomondo(), Protocol::OAuth1},
        {5, ExporterNames::TaiwanStridely(), Protocol::OAuth2}, {6, ExporterNames::MyFitnessPal(), Protocol::OAuth2},
        {7, ExporterNames::NikePlus(), Protocol::OAuth2},       {8, ExporterNames::Jawbone(), Protocol::OAuth2},
    };
    return table;
}

// Three outcomes. An absent key keeps aCurrent. A key present but blank yields an empty address,
// clearing any earlier value. Text that fails the checks also yields an empty address, and the key
// is logged.
QUrl readAddress(QSettings& aSettings, const QString& aKey, bool aCarriesSecrets, const QUrl& aCurrent)
{
    if (!aSettings.contains(aKey))
        return aCurrent;
    const QString text = aSettings.value(aKey).toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text, QUrl::StrictMode);
    // Only the addresses flagged as carrying secrets (token and request-token) must also pass
    // SecretAddressRule. The authorize address needs only to be acceptable.
    const bool fits = ConfigService::isAcceptableUrl(url) && (!aCarriesSecrets || SecretAddressRule::allows(url));
    if (!fits)
    {
        // The key is logged and its value is not.
        SettingsFile::logIgnoredKey(aSettings, aKey, QStringLiteral("not an address the sign-in may use"));
        return QUrl();
    }
    return url;
}
}

// A linear search over the eight entries. The pointer returned points into the static table and
// stays valid for the rest of the run.
const PartnerSignInConfig::Partner* PartnerSignInConfig::partner(int aExporterType)
{
    for (const Partner& partner : partners())
        if (partner.exporterType == aExporterType)
            return &partner;
    return nullptr;
}

void PartnerSignInConfig::load(QSettings& aSettings)
{
    // Every key below is relative to this group, and the endGroup at the end must pair with it.
    aSettings.beginGroup(QStringLiteral("Exporter"));
    for (const Partner& partner : partners())
    {
        const QString name = QLatin1String(partner.name);
        // Starts from the held value, or from empty Endpoints on a first load, so absent keys
        // leave earlier values in place.
        Endpoints endpoints = iEndpoints.value(name);
        endpoints.authorizeUrl = readAddress(aSettings, name + QLatin1String("AuthorizeUrl"), false,
                                             endpoints.authorizeUrl);
        endpoints.tokenUrl = readAddress(aSettings, name + QLatin1String("TokenUrl"), true, endpoints.tokenUrl);
        // OAuth 1 partners read RequestTokenUrl and never Scope; OAuth 2 partners read Scope and
        // never RequestTokenUrl. Scope is only trimmed, so a present but blank Scope clears it.
        if (partner.protocol == Protocol::OAuth1)
            endpoints.requestTokenUrl = readAddress(aSettings, name + QLatin1String("RequestTokenUrl"), true,
                                                    endpoints.requestTokenUrl);
        else if (aSettings.contains(name + QLatin1String("Scope")))
            endpoints.scope = aSettings.value(name + QLatin1String("Scope")).toString().trimmed();
        iEndpoints.insert(name, endpoints);
    }
    // Starts at the held value. iTimeoutSecs changes only when readNumber reports success, within
    // the bounds 1 to MAX_TIMEOUT_SECS passed to it.
    qint64 seconds = iTimeoutSecs;
    if (SettingsFile::readNumber(aSettings, QStringLiteral("SignInTimeoutSecs"), 1, MAX_TIMEOUT_SECS, seconds))
        iTimeoutSecs = int(seconds);
    aSettings.endGroup();
}

// Replaces all four fields for the name as given, with none of the address checks load applies.
void PartnerSignInConfig::setEndpoints(const QString& aPartner, const Endpoints& aEndpoints)
{
    iEndpoints.insert(aPartner, aEndpoints);
}

PartnerSignInConfig::Endpoints PartnerSignInConfig::endpoints(const QString& aPartner) const
{
    return iEndpoints.value(aPartner);
}

// Clamped, for example 0 becomes 1 and 7200 becomes 3600.
void PartnerSignInConfig::setTimeoutSecs(int aSeconds) { iTimeoutSecs = std::clamp(aSeconds, 1, MAX_TIMEOUT_SECS); }

int PartnerSignInConfig::timeoutSecs() const { return iTimeoutSecs; }
