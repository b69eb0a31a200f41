#pragma once

#include "TarrowCore/INetworkRequest.h"

#include <QByteArray>

// Sends a body to one address as application/octet-stream. aMethod: UploadRequest::Put (0) or
// UploadRequest::Post (1; any other value counts as Post). aUser/aPassword non-empty add basic
// authentication.
class UploadRequest : public INetworkRequest
{
    Q_OBJECT
public:
    enum Method { Put = 0, Post = 1 };

    UploadRequest(const ConfigService* aConfigService, const QString& aUrl, const QByteArray& aBody, int aMethod,
                  int aRetries, int aTimeoutSecs, const QString& aUser, const QString& aPassword);
    ~UploadRequest() override;

protected:
    INetworkReply* send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest) override;
    void prepare(QNetworkRequest& aRequest) const override;

private:
    QByteArray iBody;
    Method iMethod;
};
