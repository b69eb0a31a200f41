#include "TarrowCore/UploadRequest.h"

#include "TarrowCore/INetworkAccessManager.h"

#include "TarrowBase/Logger.h"

#include <QHttpMultiPart>

namespace
{
UploadRequest::Method methodOf(int aMethod)
{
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

UploadRequest::UploadRequest(const ConfigService* aConfigService, const QString& aUrl, QHttpMultiPart* aBody,
                             int aMethod, int aRetries, int aTimeoutSecs, const QString& aUser,
                             const QString& aPassword)
    // Qt reads a multipart body once: a second attempt would post it empty, so there is none.
    : INetworkRequest(aConfigService, aUrl, 0, aTimeoutSecs, aUser, aPassword), iMultiPart(aBody),
      iMethod(methodOf(aMethod))
{
    if (iMultiPart != nullptr)
        iMultiPart->setParent(this);
    if (aRetries > 0)
        Logger::LogInformation("UploadRequest::UploadRequest", QStringLiteral("Multipart body: sent once, no retries"));
}

UploadRequest::~UploadRequest() = default;

INetworkReply* UploadRequest::send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest)
{
    if (iMultiPart != nullptr)
        return iMethod == Put ? aAccess.put(aRequest, iMultiPart) : aAccess.post(aRequest, iMultiPart);
    return iMethod == Put ? aAccess.put(aRequest, iBody) : aAccess.post(aRequest, iBody);
}

void UploadRequest::prepare(QNetworkRequest& aRequest) const
{
    // A multipart body gets its type with the boundary from Qt, which adds it only when none is set.
    if (iMultiPart == nullptr)
        aRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
}
