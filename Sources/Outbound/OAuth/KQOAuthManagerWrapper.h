#pragma once

#include "Outbound/OAuth/IOAuthManager.h"

class ConfigService;
class KQOAuthManager;
class QNetworkAccessManager;

// IOAuthManager over our KQOAuthManager: the configuration service prepares each network request
// (headers, time-out) and the reply body is passed on unchanged.
class KQOAuthManagerWrapper : public IOAuthManager
{
    Q_OBJECT
public:
    // networkManager, when given, becomes the wrapper's child and carries every request; without
    // one the OAuth manager makes its own.
    KQOAuthManagerWrapper(const ConfigService* configService, QNetworkAccessManager* networkManager,
                          QObject* parent = nullptr);
    ~KQOAuthManagerWrapper() override;

    void executeRequest(KQOAuthRequest* request) override;
    int lastError() const override;
    QString lastErrorString() const override;
    int httpStatus() const override;

    KQOAuthManager* oauthManager() const;

private:
    KQOAuthManager* mManager;
    const ConfigService* mConfigService;
};
