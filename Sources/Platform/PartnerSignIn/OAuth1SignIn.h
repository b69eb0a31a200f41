#pragma once

#include "TarrowCore/PartnerSignInRun.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class KQOAuthManager;
class KQOAuthRequest;
class LoopbackCallback;
class QTimer;

// A three-legged OAuth 1.0a sign-in (RFC 5849) for the services whose requests are signed:
// temporary credentials with the LoopbackCallback's address as oauth_callback (the partner must
// confirm it), the partner's page with the temporary token, a callback that must name that token
// and bring the verifier, then the trade for the user's token and secret. Every request is signed
// with the consumer pair and goes through KQOAuthManager (https or this computer only, redirects
// not followed, an answer stopped the moment it passes MAX_REPLY_BYTES). The whole sign-in is
// bounded by the time-out. Logs the partner and what went wrong, never a token, a secret or the
// verifier.
class OAuth1SignIn : public PartnerSignInRun
{
    Q_OBJECT
public:
    struct Settings
    {
        QString partner;
        QUrl requestTokenUrl;
        QUrl authorizeUrl;
        QUrl tokenUrl;
        QString consumerKey;
        QString consumerSecret;
        int timeoutSecs = 300;
    };

    // Starts from the event loop, once the caller is connected.
    explicit OAuth1SignIn(const Settings& aSettings, QObject* aParent = nullptr);
    ~OAuth1SignIn() override;

private:
    enum class Leg
    {
        TemporaryCredentials,
        AccessToken
    };

    void begin();
    void send(Leg aLeg);
    void onReady(const QByteArray& aReply);
    void onCallback(const QUrlQuery& aQuery);
    void fail(const QString& aWhy);
    void end(bool aSignedIn, const PartnerTokens& aTokens);

    Settings iSettings;
    LoopbackCallback* iCallback;
    QTimer* iDeadline;
    KQOAuthManager* iManager;
    KQOAuthRequest* iRequest;
    Leg iLeg = Leg::TemporaryCredentials;
    QString iTemporaryToken;
    QString iTemporarySecret;
    QString iVerifier;
};
