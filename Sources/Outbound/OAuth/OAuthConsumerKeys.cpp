/*
 * Reads every exporter's consumer pair from the settings once, trimmed of surrounding whitespace,
 * into a hash that later lookups only read.
 */
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include <QSettings>

const char* const SettingsOAuthConsumerKeys::OAUTH_GROUP = "OAuthConsumers";

SettingsOAuthConsumerKeys::SettingsOAuthConsumerKeys(QSettings& settings)
{
    // The group bracket makes child names and value paths relative to OAUTH_GROUP, and it is
    // closed before returning.
    settings.beginGroup(QLatin1String(OAUTH_GROUP));
    for (const QString& exporter : settings.childGroups())
    {
        OAuthConsumerPair pair;
        pair.key = settings.value(exporter + QLatin1String("/ConsumerKey")).toString().trimmed();
        pair.secret = settings.value(exporter + QLatin1String("/ConsumerSecret")).toString().trimmed();
        mPairs.insert(exporter, pair);
    }
    settings.endGroup();
}

OAuthConsumerPair SettingsOAuthConsumerKeys::consumerPair(const QString& exporterName) const
{
    // QHash::value answers a default pair, key and secret empty, for a name that was not read.
    return mPairs.value(exporterName);
}
