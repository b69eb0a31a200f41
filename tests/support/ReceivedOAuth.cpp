/*
 * Rebuilds an OAuth 1.0a signature check from a recorded request. The constructor derives the
 * method, the base URI and two parameter sets, the protocol parameters and the signed ones;
 * baseString, expectedSignature and verifies build on each other in that order. Protocol
 * parameters come from an "OAuth " Authorization header when present, otherwise from oauth_ query
 * items. The signed set always takes the query items and a form-encoded body as well.
 */
#include "support/ReceivedOAuth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace
{
// Every parameter except these two enters the base string.
bool isSigned(const QByteArray& aName) { return aName != "oauth_signature" && aName != "realm"; }

// Dresses the body as a query string so that the request's own query parser decodes form items
// exactly as it decodes query items.
QList<LocalHttpServer::Header> formItems(const QByteArray& aText)
{
    LocalHttpServer::Request carrier;
    carrier.path = "/?" + aText;
    return carrier.queryItems();
}
}

ReceivedOAuth::ReceivedOAuth(const LocalHttpServer::Request& aRequest, const QByteArray& aScheme)
    : mMethod(aRequest.method)
{
    QByteArray host = aRequest.header("Host").toLower();
    const QByteArray defaultPort = aScheme == "https" ? ":443" : ":80";
    // Drops only the scheme's default port: "Example.com:80" over http becomes "example.com",
    // while ":8080" stays.
    if (host.endsWith(defaultPort))
        host.chop(defaultPort.size());
    mBaseUri = aScheme + "://" + host + aRequest.route();

    const QByteArray authorization = aRequest.header("Authorization");
    mInHeader = authorization.startsWith("OAuth ");
    if (mInHeader)
    {
        // Items are name=value pairs, quoted or not; oauth_nonce="a%20b" becomes oauth_nonce → "a
        // b". An item without '=' gives equals -1, so its name and its value are both the whole
        // item.
        for (QByteArray item : authorization.mid(6).split(','))
        {
            item = item.trimmed();
            const int equals = item.indexOf('=');
            QByteArray value = item.mid(equals + 1);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            mProtocol.insert(item.left(equals), QByteArray::fromPercentEncoding(value));
        }
    }

    for (const LocalHttpServer::Header& item : aRequest.queryItems())
    {
        // oauth_ query items count as protocol parameters only when there is no header; a repeated
        // name overwrites the earlier value in the map.
        if (!mInHeader && item.first.startsWith("oauth_"))
            mProtocol.insert(item.first, item.second);
        if (isSigned(item.first))
            mSigned.append(item);
    }
    if (aRequest.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        mSigned += formItems(aRequest.body);
    // The order of appending does not matter, because baseString sorts the signed pairs.
    if (mInHeader)
    {
        for (auto it = mProtocol.constBegin(); it != mProtocol.constEnd(); ++it)
        {
            if (isSigned(it.key()))
                mSigned.append({it.key(), it.value()});
        }
    }
}

bool ReceivedOAuth::inHeader() const { return mInHeader; }

const QMap<QByteArray, QByteArray>& ReceivedOAuth::protocol() const { return mProtocol; }

QByteArray ReceivedOAuth::value(const QByteArray& aName) const { return mProtocol.value(aName); }

QByteArray ReceivedOAuth::baseString() const
{
    QList<QByteArray> items;
    QList<LocalHttpServer::Header> encoded;
    for (const LocalHttpServer::Header& parameter : mSigned)
        encoded.append({parameter.first.toPercentEncoding(), parameter.second.toPercentEncoding()});
    // Pairs compare by encoded name and then by value, so repeated names end up ordered by their
    // values.
    std::sort(encoded.begin(), encoded.end());
    for (const LocalHttpServer::Header& parameter : encoded)
        items.append(parameter.first + '=' + parameter.second);
    return mMethod + '&' + mBaseUri.toPercentEncoding() + '&' + items.join('&').toPercentEncoding();
}

QByteArray ReceivedOAuth::expectedSignature(const QString& aConsumerSecret, const QString& aTokenSecret) const
{
    // The key is the two encoded secrets joined by '&'; an empty token secret still leaves the
    // trailing '&'.
    const QByteArray key = aConsumerSecret.toUtf8().toPercentEncoding() + '&'
                           + aTokenSecret.toUtf8().toPercentEncoding();
    return QMessageAuthenticationCode::hash(baseString(), key, QCryptographicHash::Sha1).toBase64();
}

bool ReceivedOAuth::verifies(const QString& aConsumerSecret, const QString& aTokenSecret) const
{
    const QByteArray received = value("oauth_signature");
    // A request without a signature never verifies, whatever the expected value.
    return !received.isEmpty() && received == expectedSignature(aConsumerSecret, aTokenSecret);
}
