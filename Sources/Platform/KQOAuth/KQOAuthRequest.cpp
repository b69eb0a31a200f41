/*
 * Builds and signs one OAuth 1.0a request. sendUrl, sendBody and sendContentType decide where the
 * additional parameters go: the form body of a POST without raw data, else the query.
 * protocolParameters lists the oauth_* pairs, and baseString joins them with the query and any
 * form body into the string that sign hashes with HMAC-SHA1. signedProtocolParameters then appends
 * the signature. outgoing and requestParameters render that list, and each public call draws its
 * own nonce and time stamp, so every call signs anew.
 */
#include "KQOAuth/KQOAuthRequest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

namespace
{
const QByteArray FORM_CONTENT_TYPE = QByteArrayLiteral("application/x-www-form-urlencoded");
const QByteArray OCTET_CONTENT_TYPE = QByteArrayLiteral("application/octet-stream");

// The RFC 3986 unreserved set; every other byte is percent-encoded.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// HTML form decoding: "+" is a space (RFC 5849 3.4.1.3.1).
QByteArray formDecode(QByteArray aText)
{
    // The plus signs become spaces before the percent decoding, so an encoded plus survives:
    // "a+b%2B" decodes to "a b+".
    aText.replace('+', ' ');
    return QByteArray::fromPercentEncoding(aText);
}

// Splits at each "&" and at the first "=" of an item, then decodes both halves: "x=1&&flag&k=a=b"
// gives (x,1), (flag,""), (k,"a=b"), and the empty item is skipped.
QList<QPair<QByteArray, QByteArray>> parseForm(const QByteArray& aText)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const QByteArray& item : aText.split('&'))
    {
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        if (equals < 0)
            pairs.append({formDecode(item), QByteArray()});
        else
            pairs.append({formDecode(item.left(equals)), formDecode(item.mid(equals + 1))});
    }
    return pairs;
}

bool isFormContent(const QByteArray& aContentType)
{
    // Media type parameters such as a charset do not change the kind of body.
    const QByteArray mediaType = aContentType.split(';').first().trimmed().toLower();
    // Example: "Application/X-WWW-Form-Urlencoded; charset=UTF-8" counts as a form.
    return mediaType == FORM_CONTENT_TYPE;
}

QByteArray encodedForm(const KQOAuthParameters& aParameters)
{
    QByteArray text;
    // Pairs follow the map's key order and use percentEncode, so a space becomes "%20", not "+":
    // {"a b": "c&d"} gives "a%20b=c%26d".
    for (auto it = aParameters.constBegin(); it != aParameters.constEnd(); ++it)
    {
        if (!text.isEmpty())
            text += '&';
        text += KQOAuthRequest::percentEncode(it.key()) + '=' + KQOAuthRequest::percentEncode(it.value());
    }
    return text;
}
}

KQOAuthRequest::KQOAuthRequest(QObject* aParent)
    : QObject(aParent)
{
}

KQOAuthRequest::~KQOAuthRequest() = default;

void KQOAuthRequest::initRequest(RequestType aType, const QUrl& aRequestEndpoint, qint64 aServerTimeDifference)
{
    // Cleared first, so credentials, parameters, body and time-outs from an earlier use are gone
    // before the new endpoint is set.
    clearRequest();
    mType = aType;
    mEndpoint = aRequestEndpoint;
    mServerTimeDifference = aServerTimeDifference;
}

void KQOAuthRequest::clearRequest()
{
    mType = AuthorizedRequest;
    mMethod = GET;
    mEndpoint.clear();
    mServerTimeDifference = 0;
    mConsumerKey.clear();
    mConsumerSecret.clear();
    mToken.clear();
    mTokenSecret.clear();
    mCallback.clear();
    mVerifier.clear();
    mAdditional.clear();
    mRawData.clear();
    mContentType.clear();
    mTimeoutMs = 0;
    mTransferTimeoutMs = 0;
}

KQOAuthRequest::RequestType KQOAuthRequest::requestType() const { return mType; }
QUrl KQOAuthRequest::requestEndpoint() const { return mEndpoint; }
qint64 KQOAuthRequest::serverTimeDifference() const { return mServerTimeDifference; }

void KQOAuthRequest::setHttpMethod(RequestHttpMethod aMethod) { mMethod = aMethod; }
KQOAuthRequest::RequestHttpMethod KQOAuthRequest::httpMethod() const { return mMethod; }

void KQOAuthRequest::setConsumerKey(const QString& aKey) { mConsumerKey = aKey; }
void KQOAuthRequest::setConsumerSecretKey(const QString& aSecret) { mConsumerSecret = aSecret; }
void KQOAuthRequest::setToken(const QString& aToken) { mToken = aToken; }
void KQOAuthRequest::setTokenSecret(const QString& aSecret) { mTokenSecret = aSecret; }
QString KQOAuthRequest::consumerKey() const { return mConsumerKey; }
QString KQOAuthRequest::token() const { return mToken; }

void KQOAuthRequest::setCallbackUrl(const QUrl& aCallback) { mCallback = aCallback; }
QUrl KQOAuthRequest::callbackUrl() const { return mCallback; }
void KQOAuthRequest::setVerifier(const QString& aVerifier) { mVerifier = aVerifier; }

void KQOAuthRequest::setAdditionalParameters(const KQOAuthParameters& aParameters) { mAdditional = aParameters; }
KQOAuthParameters KQOAuthRequest::additionalParameters() const { return mAdditional; }

void KQOAuthRequest::setRawData(const QByteArray& aData) { mRawData = aData; }
QByteArray KQOAuthRequest::rawData() const { return mRawData; }
void KQOAuthRequest::setContentType(const QString& aContentType) { mContentType = aContentType; }
QString KQOAuthRequest::contentType() const { return mContentType; }

// Negative values become 0, which means no time-out of the request's own.
void KQOAuthRequest::setTimeout(int aMilliseconds) { mTimeoutMs = std::max(0, aMilliseconds); }
int KQOAuthRequest::timeout() const { return mTimeoutMs; }
void KQOAuthRequest::setTransferTimeout(int aMilliseconds) { mTransferTimeoutMs = std::max(0, aMilliseconds); }
int KQOAuthRequest::transferTimeout() const { return mTransferTimeoutMs; }

bool KQOAuthRequest::isValid() const
{
    const QString scheme = mEndpoint.scheme().toLower();
    const bool endpoint = mEndpoint.isValid()
                          && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                          && !mEndpoint.host().isEmpty();
    if (!endpoint || mConsumerKey.isEmpty() || mConsumerSecret.isEmpty())
        return false;
    // Only an access-token request also needs the token and verifier; the other types pass with
    // the endpoint and consumer pair alone.
    return mType != AccessTokenRequest || (!mToken.isEmpty() && !mVerifier.isEmpty());
}

QList<QByteArray> KQOAuthRequest::requestParameters() const
{
    QList<QByteArray> items;
    // Values are percent-encoded, names are not: every name is a fixed oauth_* identifier.
    for (const auto& parameter : signedProtocolParameters(newNonce(), currentTimestamp()))
        items.append(parameter.first + "=\"" + percentEncode(parameter.second) + '"');
    return items;
}

KQOAuthRequest::Outgoing KQOAuthRequest::outgoing() const { return outgoing(newNonce(), currentTimestamp()); }

KQOAuthRequest::Outgoing KQOAuthRequest::outgoing(const QByteArray& aNonce, qint64 aTimestamp) const
{
    // The header reads "OAuth " and then name="value" pairs joined by ", ", with oauth_signature
    // last.
    QByteArray authorization = QByteArrayLiteral("OAuth ");
    bool first = true;
    for (const auto& parameter : signedProtocolParameters(aNonce, aTimestamp))
    {
        if (!first)
            authorization += ", ";
        first = false;
        authorization += parameter.first + "=\"" + percentEncode(parameter.second) + '"';
    }
    // The same sendUrl, sendContentType and sendBody fed the base string, so what is sent matches
    // what was signed.
    return Outgoing{verb(), sendUrl(), sendContentType(), sendBody(), authorization};
}

QByteArray KQOAuthRequest::signatureBaseString(const QByteArray& aNonce, qint64 aTimestamp) const
{
    return baseString(protocolParameters(aNonce, aTimestamp));
}

QByteArray KQOAuthRequest::percentEncode(const QString& aText) { return percentEncode(aText.toUtf8()); }

QByteArray KQOAuthRequest::percentEncode(const QByteArray& aBytes)
{
    // Upper-case hex digits; a byte takes at most three characters, hence the reservation.
    // Example: a space gives "%20", "é" (UTF-8 C3 A9) gives "%C3%A9".
    static const char HEX[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(aBytes.size() * 3);
    for (const char ch : aBytes)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
        {
            encoded += ch;
        }
        else
        {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    return encoded;
}

QByteArray KQOAuthRequest::verb() const
{
    switch (mMethod)
    {
    case POST: return QByteArrayLiteral("POST");
    case DELETE: return QByteArrayLiteral("DELETE");
    case GET: break;
    }
    // GET is also the answer for any value outside the three cases.
    return QByteArrayLiteral("GET");
}

QUrl KQOAuthRequest::sendUrl() const
{
    QUrl url = mEndpoint;
    const bool parametersInBody = mMethod == POST && mRawData.isEmpty();
    if (mAdditional.isEmpty() || parametersInBody)
        return url;
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += encodedForm(mAdditional);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QByteArray KQOAuthRequest::sendBody() const
{
    // GET and DELETE never carry a body, even when raw data is set.
    if (mMethod != POST)
        return QByteArray();
    if (mRawData.isEmpty())
        return encodedForm(mAdditional);
    return mRawData;
}

QByteArray KQOAuthRequest::sendContentType() const
{
    // A POST without raw data is a form whenever it has parameters, whatever type was set, and an
    // empty form when it has neither parameters nor a type. A POST with raw data and no type
    // becomes application/octet-stream, which baseString does not treat as a form, so that body is
    // not signed.
    if (mMethod == POST && mRawData.isEmpty() && (!mAdditional.isEmpty() || mContentType.isEmpty()))
        return FORM_CONTENT_TYPE;
    if (!mContentType.isEmpty())
        return mContentType.toUtf8();
    return mMethod == POST ? OCTET_CONTENT_TYPE : QByteArray();
}

KQOAuthRequest::Pairs KQOAuthRequest::protocolParameters(const QByteArray& aNonce, qint64 aTimestamp) const
{
    // Pairs are appended in name order; baseString sorts again, so this order matters only for the
    // header.
    Pairs protocol;
    // RFC 5849 2.1: the callback is part of the temporary-credentials request alone.
    if (mType == TemporaryCredentialsRequest)
        protocol.append({QByteArrayLiteral("oauth_callback"),
                         mCallback.isEmpty() ? QByteArrayLiteral("oob") : mCallback.toEncoded()});
    protocol.append({QByteArrayLiteral("oauth_consumer_key"), mConsumerKey.toUtf8()});
    protocol.append({QByteArrayLiteral("oauth_nonce"), aNonce});
    protocol.append({QByteArrayLiteral("oauth_signature_method"), QByteArrayLiteral("HMAC-SHA1")});
    protocol.append({QByteArrayLiteral("oauth_timestamp"), QByteArray::number(aTimestamp)});
    // Temporary credentials are asked for without a token, whatever the request still holds.
    if (!mToken.isEmpty() && mType != TemporaryCredentialsRequest)
        protocol.append({QByteArrayLiteral("oauth_token"), mToken.toUtf8()});
    if (mType == AccessTokenRequest)
        protocol.append({QByteArrayLiteral("oauth_verifier"), mVerifier.toUtf8()});
    protocol.append({QByteArrayLiteral("oauth_version"), QByteArrayLiteral("1.0")});
    return protocol;
}

QByteArray KQOAuthRequest::baseString(const Pairs& aProtocol) const
{
    const QUrl url = sendUrl();

    // RFC 5849 3.4.1.2: lower-case scheme and host, the port only when not the default.
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // An IPv6 host comes back without brackets, so a colon can only mean one, and the brackets are
    // put back.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString baseUri = scheme + QLatin1String("://") + host;
    const int port = url.port();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (port != -1 && port != defaultPort)
        baseUri += QLatin1Char(':') + QString::number(port);
    const QString path = url.path(QUrl::FullyEncoded);
    baseUri += path.isEmpty() ? QStringLiteral("/") : path;

    // RFC 5849 3.4.1.3: query, form body and protocol parameters, each encoded, then sorted.
    Pairs all = parseForm(url.query(QUrl::FullyEncoded).toLatin1());
    // The body joins the parameters only when it is a form; other bodies stay outside the
    // signature.
    if (isFormContent(sendContentType()))
        all += parseForm(sendBody());
    all += aProtocol;
    // parseForm decoded the query and body pairs, so each pair, protocol ones included, is encoded
    // exactly once, the same way, here.
    QList<QPair<QByteArray, QByteArray>> encoded;
    encoded.reserve(all.size());
    for (const auto& parameter : all)
        encoded.append({percentEncode(parameter.first), percentEncode(parameter.second)});
    // Sorted by encoded name, then by encoded value where a name repeats.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normalised;
    for (const auto& parameter : encoded)
    {
        if (!normalised.isEmpty())
            normalised += '&';
        normalised += parameter.first + '=' + parameter.second;
    }

    // The parameter string is encoded a second time here: "a=b c", normalised to "a=b%20c",
    // appears as "a%3Db%2520c".
    return verb() + '&' + percentEncode(baseUri.toUtf8()) + '&' + percentEncode(normalised);
}

QByteArray KQOAuthRequest::sign(const QByteArray& aBaseString) const
{
    // Temporary credentials are signed before there is any token secret.
    const QByteArray tokenSecret = mType == TemporaryCredentialsRequest ? QByteArray() : percentEncode(mTokenSecret);
    const QByteArray key = percentEncode(mConsumerSecret) + '&' + tokenSecret;
    return QMessageAuthenticationCode::hash(aBaseString, key, QCryptographicHash::Sha1).toBase64();
}

KQOAuthRequest::Pairs KQOAuthRequest::signedProtocolParameters(const QByteArray& aNonce, qint64 aTimestamp) const
{
    Pairs protocol = protocolParameters(aNonce, aTimestamp);
    // The signature is computed over the list without it and then appended last, so
    // oauth_signature never enters its own base string.
    protocol.append({QByteArrayLiteral("oauth_signature"), sign(baseString(protocol))});
    return protocol;
}

// Lets KQOAuthManager, a friend, raise the signal when the request's time-out passes.
void KQOAuthRequest::emitTimedout() { emit requestTimedout(); }

QByteArray KQOAuthRequest::newNonce()
{
    // 128 bits from the system's cryptographic source: never repeats in practice.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 bytes as 32 lower-case hex digits, all unreserved, so percent-encoding leaves the nonce
    // unchanged.
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

qint64 KQOAuthRequest::currentTimestamp() const
{
    // Seconds by the local clock shifted by the server difference: a clock reading of 1000 with a
    // difference of -30 signs 970.
    return QDateTime::currentSecsSinceEpoch() + mServerTimeDifference;
}
