#pragma once

#include "TarrowCore/INetworkRequest.h"

#include <QByteArray>
#include <QPointer>

class QHttpMultiPart;

// Sends a body to one address: bytes as application/octet-stream, or a multipart body with the
// boundary type Qt gives it. aMethod: UploadRequest::Put (2) puts; any other value, 0 and 1
// included, posts. aUser/aPassword non-empty add basic authentication.
class UploadRequest : public INetworkRequest
{
    Q_OBJECT
public:
    enum Method { Post = 1, Put = 2 };

    UploadRequest(const ConfigService* aConfigService, const QString& aUrl, const QByteArray& aBody, int aMethod,
                  int aRetries, int aTimeoutSecs, const QString& aUser, const QString& aPassword);
    // Takes the multipart body (it becomes a child of the request). Qt consumes such a body as it
    // sends it, so it is sent once: aRetries is not used.
    UploadRequest(const ConfigService* aConfigService, const QString& aUrl, QHttpMultiPart* aBody, int aMethod,
                  int aRetries, int aTimeoutSecs, const QString& aUser, const QString& aPassword);
    ~UploadRequest() override;

protected:
    INetworkReply* send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest) override;
    void prepare(QNetworkRequest& aRequest) const override;

private:
    QByteArray iBody;
    QPointer<QHttpMultiPart> iMultiPart;
    Method iMethod;
};
