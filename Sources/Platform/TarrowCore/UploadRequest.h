#pragma once

#include "TarrowCore/INetworkRequest.h"

#include <QByteArray>

#include <functional>

class QHttpMultiPart;

// Sends a body to one address: bytes as application/octet-stream, or a multipart body with the
// boundary type Qt gives it. aMethod: UploadRequest::Put (2) puts; any other value, 0 and 1
// included, posts. aUser/aPassword non-empty add basic authentication.
class UploadRequest : public INetworkRequest
{
    Q_OBJECT
public:
    enum Method { Post = 1, Put = 2 };
    // Makes a new multipart body, without parent, for one attempt; null when it cannot.
    using MultiPartMaker = std::function<QHttpMultiPart*()>;

    UploadRequest(const ConfigService* aConfigService, const QString& aUrl, const QByteArray& aBody, int aMethod,
                  int aRetries, int aTimeoutSecs, const QString& aUser, const QString& aPassword);
    // Qt consumes a multipart body as it sends it: every attempt, retries included, sends a body
    // of its own from aMakeBody, which goes with that attempt's reply.
    UploadRequest(const ConfigService* aConfigService, const QString& aUrl, MultiPartMaker aMakeBody, int aMethod,
                  int aRetries, int aTimeoutSecs, const QString& aUser, const QString& aPassword);
    ~UploadRequest() override;

protected:
    INetworkReply* send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest) override;
    void prepare(QNetworkRequest& aRequest) const override;

private:
    QByteArray iBody;
    MultiPartMaker iMakeBody;
    Method iMethod;
};
