#pragma once

#include "TarrowCore/INetworkRequest.h"

// GET of one address. aUser/aPassword non-empty add basic authentication; aAlwaysFresh asks
// every cache on the way for a fresh copy (data that ages, such as GPS quick-fix data).
class DownloadRequest : public INetworkRequest
{
    Q_OBJECT
public:
    DownloadRequest(const ConfigService* aConfigService, const QString& aUrl, int aRetries, int aTimeoutSecs,
                    const QString& aUser, const QString& aPassword, bool aAlwaysFresh);
    ~DownloadRequest() override;

protected:
    INetworkReply* send(INetworkAccessManager& aAccess, const QNetworkRequest& aRequest) override;
    void prepare(QNetworkRequest& aRequest) const override;

private:
    bool iAlwaysFresh;
};
