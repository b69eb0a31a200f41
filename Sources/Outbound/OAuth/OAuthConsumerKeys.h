#pragma once

#include <QHash>
#include <QString>

class QSettings;

// One OAuth consumer credential pair, as registered with a partner service.
struct OAuthConsumerPair
{
    QString key;
    QString secret;

    bool isComplete() const { return !key.isEmpty() && !secret.isEmpty(); }
};

// Where the consumer pairs come from. They are configuration, never part of the program text.
// Implementations answer from any thread at once.
class IOAuthConsumerKeys
{
public:
    virtual ~IOAuthConsumerKeys() = default;
    // The pair of an exporter (ExporterNames); empty when none is configured.
    virtual OAuthConsumerPair consumerPair(const QString& exporterName) const = 0;
};

// The pairs of a settings file, read once at construction: in group OAUTH_GROUP, one sub-group
// per exporter name with the values "ConsumerKey" and "ConsumerSecret".
class SettingsOAuthConsumerKeys : public IOAuthConsumerKeys
{
public:
    static const char* const OAUTH_GROUP;

    explicit SettingsOAuthConsumerKeys(QSettings& settings);

    OAuthConsumerPair consumerPair(const QString& exporterName) const override;

private:
    QHash<QString, OAuthConsumerPair> mPairs;
};
