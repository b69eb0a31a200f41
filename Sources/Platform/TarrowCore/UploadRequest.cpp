#include "TarrowCore/UploadRequest.h"

#include "TarrowCore/INetworkAccessManager.h"

UploadRequest::UploadRequest(const ConfigService* aConfigService, const QString& aUrl, const QByteArray& aBody,
                             int aMethod, int aRetries, int aTimeoutSecs, const QString& aUser,
                             const QString& aPassword)
    : INetworkRequest(aConfigService, aUrl, aRetries, aTimeoutSecs, aUser, aPassword), iBody(aBody),
      iMethod(aMethod == Put ? Put : Post)
{
}

UploadRequest::~UploadRequest() = default;

INetworkReply* UploadRequest::send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest)
{
    return iMethod == Put ? aAccess.put(aRequest, iBody) : aAccess.post(aRequest, iBody);
}

void UploadRequest::prepare(QNetworkRequest& aRequest) const
{
    aRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
}
