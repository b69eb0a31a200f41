#pragma once

#include "TarrowCore/PartnerSignInRun.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class LoopbackCallback;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class TransferWatch;

// An OAuth 2 sign-in (authorization code with PKCE, RFC 6749 and 7636): the partner's page opens
// with a fresh state and code challenge and sends the browser back to a LoopbackCallback; a
// callback whose state differs, or that carries an error, ends the sign-in; its code is traded at
// the token address (https or this computer only, redirects not followed, TLS errors never ignored)
// for the access token and, where the partner gives them, a refresh token and the user's number;
// a TransferWatch takes the token answer and stops it the moment it passes MAX_REPLY_BYTES.
// The whole sign-in is bounded by the time-out. Logs the partner and what went wrong, never an
// address with its query, a code or a token.
class OAuth2SignIn : public PartnerSignInRun
{
    Q_OBJECT
public:
    struct Settings
    {
        QString partner;
        QUrl authorizeUrl;
        QUrl tokenUrl;
        QString scope;
        QString clientId;
        QString clientSecret;  // sent only when configured
        int timeoutSecs = 300;
    };

    // Starts from the event loop, once the caller is connected.
    explicit OAuth2SignIn(const Settings& aSettings, QObject* aParent = nullptr);
    ~OAuth2SignIn() override;

    // RFC 7636 4.2, S256: base64url of the verifier's SHA-256, without padding.
    static QByteArray codeChallenge(const QByteArray& aVerifier);

private:
    void begin();
    void onCallback(const QUrlQuery& aQuery);
    void onTokenReply();
    void fail(const QString& aWhy);
    void end(bool aSignedIn, const PartnerTokens& aTokens);

    Settings iSettings;
    LoopbackCallback* iCallback;
    QTimer* iDeadline;
    QNetworkAccessManager* iNetwork;
    QNetworkReply* iReply = nullptr;
    // The reply's, gone with it.
    TransferWatch* iWatch = nullptr;
    QByteArray iState;
    QByteArray iVerifier;
};
