/*
 * Runs the OAuth 2 authorization-code sign-in with PKCE in three event-driven steps. begin()
 * checks the settings and the token address, opens the LoopbackCallback, makes a random state and
 * verifier and emits the partner's page with the challenge. onCallback() checks the state, posts
 * the code and verifier to the token address and puts a TransferWatch on the reply. onTokenReply()
 * reads the JSON answer into PartnerTokens. iReply and iWatch are set only while the token request
 * is under way and are cleared together. fail() and end() are the only ways out, and end() stops
 * the deadline, closes the listener and aborts any reply before finish().
 */
#include "PartnerSignIn/OAuth2SignIn.h"

#include "PartnerSignIn/LoopbackCallback.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/SecretAddressRule.h"
#include "TarrowCore/TransferLimits.h"
#include "TarrowCore/TransferWatch.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

namespace
{
const char* const WHERE = "OAuth2SignIn";

QByteArray base64Url(const QByteArray& aBytes)
{
    // Base64url with no '=' padding, so the text holds only letters, digits, '-' and '_' and needs
    // no escaping in a query.
    return aBytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 256 bits from the system's cryptographic source.
QByteArray randomText()
{
    // Eight 32-bit words make 32 bytes, which base64Url turns into 43 characters.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return base64Url(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)));
}

using Items = QList<QPair<QString, QString>>;

// Every value percent-encoded whole: "&", "=" and "+" in a value cannot change the items read.
QByteArray formEncoded(const Items& aItems)
{
    QByteArray encoded;
    for (const auto& item : aItems)
    {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return encoded;
}

QString textOf(const QJsonValue& aValue)
{
    if (aValue.isString())
        return aValue.toString();
    // A number goes through a 64-bit integer, so a user id sent as 12345 gives "12345" rather than
    // a decimal form; null, a bool, an array or an object gives an empty string.
    if (aValue.isDouble())
        return QString::number(aValue.toVariant().toLongLong());
    return QString();
}
}

OAuth2SignIn::OAuth2SignIn(const Settings& aSettings, QObject* aParent)
    : PartnerSignInRun(aParent),
      iSettings(aSettings),
      iCallback(new LoopbackCallback(this)),
      iDeadline(new QTimer(this)),
      iNetwork(new QNetworkAccessManager(this))
{
    iDeadline->setSingleShot(true);
    connect(iDeadline, &QTimer::timeout, this, [this]() { fail(QStringLiteral("time-out")); });
    connect(iCallback, &LoopbackCallback::received, this, &OAuth2SignIn::onCallback);
    QMetaObject::invokeMethod(this, &OAuth2SignIn::begin, Qt::QueuedConnection);
}

OAuth2SignIn::~OAuth2SignIn()
{
    // A reply still under way is disconnected before it is aborted, so that its finished signal
    // cannot call back into this object while it is being destroyed.
    if (iReply)
    {
        iReply->disconnect(this);
        iReply->abort();
    }
}

QByteArray OAuth2SignIn::codeChallenge(const QByteArray& aVerifier)
{
    return base64Url(QCryptographicHash::hash(aVerifier, QCryptographicHash::Sha256));
}

void OAuth2SignIn::begin()
{
    if (isFinished())
        return;
    if (iSettings.authorizeUrl.isEmpty() || iSettings.tokenUrl.isEmpty() || iSettings.clientId.isEmpty())
    {
        fail(QStringLiteral("not configured (addresses or client id)"));
        return;
    }
    if (!SecretAddressRule::admits(iSettings.tokenUrl, WHERE))
    {
        fail(QStringLiteral("token address refused"));
        return;
    }
    if (!iCallback->listen())
    {
        fail(QStringLiteral("no port on this computer for the answer"));
        return;
    }
    // The deadline starts only once the checks pass and the port is open, and it covers both the
    // browser wait and the token request.
    iDeadline->start(iSettings.timeoutSecs * 1000);
    iState = randomText();
    iVerifier = randomText();
    QUrl page = iSettings.authorizeUrl;
    // Items already in the configured authorize address's query are kept, decoded, and written
    // again together with the new ones through formEncoded.
    Items items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
    items << qMakePair(QStringLiteral("response_type"), QStringLiteral("code"))
          << qMakePair(QStringLiteral("client_id"), iSettings.clientId)
          << qMakePair(QStringLiteral("redirect_uri"), iCallback->callbackUrl().toString())
          << qMakePair(QStringLiteral("state"), QString::fromLatin1(iState))
          << qMakePair(QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(iVerifier)))
          << qMakePair(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    if (!iSettings.scope.isEmpty())
        items << qMakePair(QStringLiteral("scope"), iSettings.scope);
    page.setQuery(QString::fromLatin1(formEncoded(items)), QUrl::StrictMode);
    Logger::LogInformation(WHERE, QStringLiteral("%1: waiting for the browser").arg(iSettings.partner));
    emit showWebPage(QString::fromLatin1(page.toEncoded()));
}

void OAuth2SignIn::onCallback(const QUrlQuery& aQuery)
{
    if (isFinished())
        return;
    // Another page's answer, or a forged one: the state is ours alone.
    if (aQuery.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != iState)
    {
        fail(QStringLiteral("the answer's state is not ours"));
        return;
    }
    const QString error = aQuery.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!error.isEmpty())
    {
        // The partner's error code is a short word of the protocol; it carries nothing secret.
        fail(QStringLiteral("the partner answered %1").arg(error.left(64)));
        return;
    }
    const QString code = aQuery.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
    {
        fail(QStringLiteral("the answer has no code"));
        return;
    }
    Items form;
    form << qMakePair(QStringLiteral("grant_type"), QStringLiteral("authorization_code"))
         << qMakePair(QStringLiteral("code"), code)
         << qMakePair(QStringLiteral("redirect_uri"), iCallback->callbackUrl().toString())
         << qMakePair(QStringLiteral("client_id"), iSettings.clientId)
         << qMakePair(QStringLiteral("code_verifier"), QString::fromLatin1(iVerifier));
    if (!iSettings.clientSecret.isEmpty())
        form << qMakePair(QStringLiteral("client_secret"), iSettings.clientSecret);

    QNetworkRequest request(iSettings.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // With the manual policy a 3xx answer is not followed; it finishes with its own status, which
    // onTokenReply refuses as outside 200 to 299.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    iReply = iNetwork->post(request, formEncoded(form));
    // Only the cap: the sign-in's deadline bounds the time.
    TransferLimits limits;
    limits.floorBytesPerSecond = 0;
    limits.deadlineMs = 0;
    limits.maxBodyBytes = MAX_REPLY_BYTES;
    // Made before the finished handler is connected, so that it has taken the whole body by then.
    iWatch = new TransferWatch(iReply, limits, 0, iReply);
    connect(iWatch, &TransferWatch::breached, this, [this](TransferWatch::Breach, const QString& aText) {
        fail(QStringLiteral("token answer refused: %1").arg(aText));
    });
    connect(iReply, &QNetworkReply::finished, this, &OAuth2SignIn::onTokenReply);
}

void OAuth2SignIn::onTokenReply()
{
    // Its watch may have just refused the body and ended the sign-in.
    if (!iReply || isFinished())
        return;
    QNetworkReply* reply = iReply;
    // The body comes from the watch, not from the reply, since the watch has read it as it
    // arrived.
    const QByteArray body = iWatch->takeBody();
    iReply = nullptr;
    iWatch = nullptr;
    // deleteLater keeps the reply alive until the event loop runs, so the status and error reads
    // below are still valid.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 400 answer carrying a JSON error fails here with its status, before its body is looked at.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
    {
        fail(QStringLiteral("token request failed (HTTP %1, error %2)").arg(status).arg(int(reply->error())));
        return;
    }
    // A body that is not a JSON object gives an empty object, so it fails below as holding no
    // access token.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    PartnerTokens tokens;
    tokens.token = textOf(answer.value(QStringLiteral("access_token")));
    tokens.refreshToken = textOf(answer.value(QStringLiteral("refresh_token")));
    tokens.userId = textOf(answer.value(QStringLiteral("user_id")));
    if (tokens.token.isEmpty())
    {
        fail(QStringLiteral("the token answer holds no access token"));
        return;
    }
    Logger::LogInformation(WHERE, QStringLiteral("%1: signed in").arg(iSettings.partner));
    end(true, tokens);
}

void OAuth2SignIn::fail(const QString& aWhy)
{
    if (isFinished())
        return;
    Logger::LogWarning(WHERE, QStringLiteral("%1: sign-in failed: %2").arg(iSettings.partner, aWhy));
    end(false, PartnerTokens());
}

void OAuth2SignIn::end(bool aSignedIn, const PartnerTokens& aTokens)
{
    iDeadline->stop();
    iCallback->close();
    if (iReply)
    {
        iReply->disconnect(this);
        iReply->abort();
        iReply->deleteLater();
        iReply = nullptr;
        iWatch = nullptr;
    }
    finish(aSignedIn, aTokens);
}
