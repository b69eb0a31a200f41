/*
 * Runs the OAuth 1.0a sign-in as a chain of event handlers sharing one KQOAuthRequest. begin()
 * checks the settings, opens the LoopbackCallback, starts the deadline and has send() sign the
 * temporary-credentials request. onReady() handles both legs, told apart by iLeg: the first answer
 * becomes the partner's page, the second the result. onCallback() checks the returned token
 * against the temporary one and sends the access-token leg with the verifier. Every failure goes
 * through fail(), and end() stops the deadline, closes the listener and disconnects the manager
 * before finish(), so the isFinished() check at each entry ignores a late reply or callback.
 */
#include "PartnerSignIn/OAuth1SignIn.h"

#include "PartnerSignIn/LoopbackCallback.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/TransferLimits.h"

#include <QNetworkRequest>
#include <QTimer>

namespace
{
const char* const WHERE = "OAuth1SignIn";

// The answers of both legs are form-encoded ("+" is a space).
QHash<QString, QString> formOf(const QByteArray& aBody)
{
    QHash<QString, QString> values;
    for (const QByteArray& item : aBody.trimmed().split('&'))
    {
        const int equals = item.indexOf('=');
        // An item with no '=' or with an empty name (equals at 0) is skipped; a name with an empty
        // value, as in "a=", is kept with an empty value.
        if (equals <= 0)
            continue;
        // The '+' becomes a space before percent-decoding, so an encoded "%2B" still gives a
        // literal plus: "ab%2Bc+d" decodes to "ab+c d".
        const auto decoded = [](QByteArray aText) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(aText.replace('+', ' ')));
        };
        // A name given twice keeps its last value, since insert replaces the earlier one.
        values.insert(decoded(item.left(equals)), decoded(item.mid(equals + 1)));
    }
    return values;
}
}

OAuth1SignIn::OAuth1SignIn(const Settings& aSettings, QObject* aParent)
    : PartnerSignInRun(aParent),
      iSettings(aSettings),
      iCallback(new LoopbackCallback(this)),
      iDeadline(new QTimer(this)),
      iManager(new KQOAuthManager(this)),
      iRequest(new KQOAuthRequest(this))
{
    iDeadline->setSingleShot(true);
    connect(iDeadline, &QTimer::timeout, this, [this]() { fail(QStringLiteral("time-out")); });
    connect(iCallback, &LoopbackCallback::received, this, &OAuth1SignIn::onCallback);
    connect(iManager, &KQOAuthManager::requestReady, this, &OAuth1SignIn::onReady);
    // Queued so that a failure in begin(), such as missing settings, cannot finish the run inside
    // the constructor before the caller has connected to it.
    QMetaObject::invokeMethod(this, &OAuth1SignIn::begin, Qt::QueuedConnection);
}

// The manager goes with its children: a request under way is dropped with it.
OAuth1SignIn::~OAuth1SignIn() = default;

void OAuth1SignIn::begin()
{
    if (isFinished())
        return;
    if (iSettings.requestTokenUrl.isEmpty() || iSettings.authorizeUrl.isEmpty() || iSettings.tokenUrl.isEmpty()
        || iSettings.consumerKey.isEmpty() || iSettings.consumerSecret.isEmpty())
    {
        fail(QStringLiteral("not configured (addresses or consumer pair)"));
        return;
    }
    if (!iCallback->listen())
    {
        fail(QStringLiteral("no port on this computer for the answer"));
        return;
    }
    // A timeoutSecs of 300 gives a 300000 ms deadline that covers both legs and the wait for the
    // browser.
    iDeadline->start(iSettings.timeoutSecs * 1000);
    send(Leg::TemporaryCredentials);
}

void OAuth1SignIn::send(Leg aLeg)
{
    // Set before the request goes out, since onReady reads it to tell which leg its answer belongs
    // to.
    iLeg = aLeg;
    const bool first = aLeg == Leg::TemporaryCredentials;
    iRequest->initRequest(first ? KQOAuthRequest::TemporaryCredentialsRequest : KQOAuthRequest::AccessTokenRequest,
                          first ? iSettings.requestTokenUrl : iSettings.tokenUrl);
    iRequest->setHttpMethod(KQOAuthRequest::POST);
    iRequest->setConsumerKey(iSettings.consumerKey);
    iRequest->setConsumerSecretKey(iSettings.consumerSecret);
    if (first)
    {
        iRequest->setCallbackUrl(iCallback->callbackUrl());
    }
    else
    {
        // The second leg is signed with the temporary pair and carries the verifier from the
        // callback, which ties the trade to the user's approval in the browser.
        iRequest->setToken(iTemporaryToken);
        iRequest->setTokenSecret(iTemporarySecret);
        iRequest->setVerifier(iVerifier);
    }
    // A token answer is a few short items: taken only up to the cap as it arrives.
    QNetworkRequest prepared;
    TransferLimits::capBody(prepared, MAX_REPLY_BYTES);
    iManager->executeRequest(iRequest, prepared);
}

void OAuth1SignIn::onReady(const QByteArray& aReply)
{
    if (isFinished())
        return;
    const bool first = iLeg == Leg::TemporaryCredentials;
    const char* leg = first ? "temporary credentials" : "token";
    if (iManager->lastError() != KQOAuthManager::NoError)
    {
        // The manager's text names the address without its query and no secret.
        fail(QStringLiteral("%1 request failed (error %2, HTTP %3): %4")
                 .arg(QLatin1String(leg))
                 .arg(int(iManager->lastError()))
                 .arg(iManager->httpStatusOfNetworkError())
                 .arg(iManager->lastErrorString()));
        return;
    }
    const QHash<QString, QString> answer = formOf(aReply);
    const QString token = answer.value(QStringLiteral("oauth_token"));
    const QString secret = answer.value(QStringLiteral("oauth_token_secret"));
    if (token.isEmpty() || secret.isEmpty())
    {
        fail(QStringLiteral("the %1 answer holds no token").arg(QLatin1String(leg)));
        return;
    }
    if (!first)
    {
        Logger::LogInformation(WHERE, QStringLiteral("%1: signed in").arg(iSettings.partner));
        PartnerTokens tokens;
        tokens.token = token;
        tokens.tokenSecret = secret;
        end(true, tokens);
        return;
    }
    // A partner that did not take our callback would send the browser elsewhere.
    if (answer.value(QStringLiteral("oauth_callback_confirmed")) != QLatin1String("true"))
    {
        fail(QStringLiteral("the partner did not confirm the callback"));
        return;
    }
    iTemporaryToken = token;
    iTemporarySecret = secret;
    QUrl page = iSettings.authorizeUrl;
    QUrlQuery query(page);
    query.addQueryItem(QStringLiteral("oauth_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    page.setQuery(query);
    Logger::LogInformation(WHERE, QStringLiteral("%1: waiting for the browser").arg(iSettings.partner));
    emit showWebPage(QString::fromLatin1(page.toEncoded()));
}

void OAuth1SignIn::onCallback(const QUrlQuery& aQuery)
{
    if (isFinished())
        return;
    // The temporary token is this sign-in's mark: an answer naming another is not ours.
    if (iTemporaryToken.isEmpty()
        || aQuery.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded) != iTemporaryToken)
    {
        fail(QStringLiteral("the answer names another token"));
        return;
    }
    iVerifier = aQuery.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
    if (iVerifier.isEmpty())
    {
        fail(QStringLiteral("the answer has no verifier"));
        return;
    }
    send(Leg::AccessToken);
}

void OAuth1SignIn::fail(const QString& aWhy)
{
    if (isFinished())
        return;
    Logger::LogWarning(WHERE, QStringLiteral("%1: sign-in failed: %2").arg(iSettings.partner, aWhy));
    end(false, PartnerTokens());
}

void OAuth1SignIn::end(bool aSignedIn, const PartnerTokens& aTokens)
{
    iDeadline->stop();
    iCallback->close();
    // Cutting the manager's link keeps a reply still under way from reaching onReady once the
    // sign-in has ended.
    iManager->disconnect(this);
    finish(aSignedIn, aTokens);
}
