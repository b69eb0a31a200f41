#pragma once

#include "Outbound/OAuth/IOAuthManagerFactory.h"

#include <QNetworkProxy>

class ConfigService;

// Makes a KQOAuthManagerWrapper per OAuth export request, on the calling thread, each with a
// network manager of its own that uses the factory's proxy.
class KQOAuthManagerFactory : public IOAuthManagerFactory
{
public:
    explicit KQOAuthManagerFactory(const ConfigService* configService = nullptr);
    KQOAuthManagerFactory(const ConfigService* configService, const QNetworkProxy& proxy);

    void setConfigService(const ConfigService* configService);
    // DefaultProxy (the start) follows the application's proxy setting.
    void setProxy(const QNetworkProxy& proxy);

    // The exporter name does not change the manager: the request carries the service's keys.
    IOAuthManager* create(const char* exporterName) override;

private:
    const ConfigService* mConfigService;
    QNetworkProxy mProxy;
};
