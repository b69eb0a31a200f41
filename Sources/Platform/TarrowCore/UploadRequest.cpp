/*
 * Issues one upload attempt through INetworkAccessManager, choosing put or post from the method
 * and sending either the fixed bytes or a fresh multipart body per attempt. A non-empty iMakeBody
 * marks a multipart request, and both send and prepare branch on it.
 */
#include "TarrowCore/UploadRequest.h"

#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QHttpMultiPart>

namespace
{
UploadRequest::Method methodOf(int aMethod)
{
    // Only 2 maps to Put; 0, 1 and every other value fall to Post.
    return aMethod == UploadRequest::Put ? UploadRequest::Put : UploadRequest::Post;
}
}

UploadRequest::UploadRequest(const ConfigService* aConfigService, const QString& aUrl, const QByteArray& aBody,
                             int aMethod, int aRetries, int aTimeoutSecs, const QString& aUser,
                             const QString& aPassword)
    : INetworkRequest(aConfigService, aUrl, aRetries, aTimeoutSecs, aUser, aPassword), iBody(aBody),
      iMethod(methodOf(aMethod))
{
}

UploadRequest::UploadRequest(const ConfigService* aConfigService, const QString& aUrl, MultiPartMaker aMakeBody,
                             int aMethod, int aRetries, int aTimeoutSecs, const QString& aUser,
                             const QString& aPassword)
    : INetworkRequest(aConfigService, aUrl, aRetries, aTimeoutSecs, aUser, aPassword),
      iMakeBody(aMakeBody ? std::move(aMakeBody) : MultiPartMaker([] { return nullptr; })),
      iMethod(methodOf(aMethod))
{
}

UploadRequest::~UploadRequest() = default;

INetworkReply* UploadRequest::send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest)
{
    if (!iMakeBody)
        return iMethod == Put ? aAccess.put(aRequest, iBody) : aAccess.post(aRequest, iBody);
    QHttpMultiPart* body = iMakeBody();
    if (body == nullptr)
        return nullptr;
    INetworkReply* reply = iMethod == Put ? aAccess.put(aRequest, body) : aAccess.post(aRequest, body);
    if (reply == nullptr)
    {
        // No reply took the body, so it is freed here; once a reply exists, it becomes the body's
        // parent.
        delete body;
        return nullptr;
    }
    // Qt reads the body while the reply runs: it lives as long as that reply.
    body->setParent(reply);
    return reply;
}

void UploadRequest::prepare(QNetworkRequest& aRequest) const
{
    // A multipart body gets its type with the boundary from Qt, which adds it only when none is set.
    if (!iMakeBody)
        aRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
}
