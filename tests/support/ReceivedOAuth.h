#pragma once

#include "support/LocalHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A service's check of an OAuth 1.0a HMAC-SHA1 signature, from the request as it arrived and
// written apart from the signing code (Qt's percent-encoding): the protocol parameters come from
// the Authorization header ("OAuth ...") or, without one, from the query's "oauth_" items; the
// base string takes the query, a form-encoded body and the header's parameters (RFC 5849 3.4.1),
// and the address from the Host header.
class ReceivedOAuth
{
public:
    explicit ReceivedOAuth(const LocalHttpServer::Request& aRequest, const QByteArray& aScheme = "http");

    bool inHeader() const;
    // The protocol parameters, decoded, the signature among them.
    const QMap<QByteArray, QByteArray>& protocol() const;
    // One of them; empty when absent.
    QByteArray value(const QByteArray& aName) const;
    QByteArray baseString() const;
    QByteArray expectedSignature(const QString& aConsumerSecret, const QString& aTokenSecret) const;
    // A signature came and is the expected one.
    bool verifies(const QString& aConsumerSecret, const QString& aTokenSecret) const;

private:
    QByteArray mMethod;
    QByteArray mBaseUri;
    bool mInHeader = false;
    QMap<QByteArray, QByteArray> mProtocol;
    // Every signed parameter, decoded, the signature and "realm" left out.
    QList<LocalHttpServer::Header> mSigned;
};
