/*
 * Makes a KQOAuthManagerWrapper for each create call. Each wrapper owns a new network manager set
 * to the factory's current proxy and shares the factory's configuration service pointer. Later
 * setter calls affect only managers made afterwards.
 */
#include "Outbound/OAuth/KQOAuthManagerFactory.h"

#include "Outbound/OAuth/KQOAuthManagerWrapper.h"

#include <QNetworkAccessManager>

KQOAuthManagerFactory::KQOAuthManagerFactory(const ConfigService* configService)
    : KQOAuthManagerFactory(configService, QNetworkProxy(QNetworkProxy::DefaultProxy))
{
}

KQOAuthManagerFactory::KQOAuthManagerFactory(const ConfigService* configService, const QNetworkProxy& proxy)
    : mConfigService(configService), mProxy(proxy)
{
}

void KQOAuthManagerFactory::setConfigService(const ConfigService* configService) { mConfigService = configService; }
void KQOAuthManagerFactory::setProxy(const QNetworkProxy& proxy) { mProxy = proxy; }

IOAuthManager* KQOAuthManagerFactory::create(const char* exporterName)
{
    Q_UNUSED(exporterName);
    // A network manager per request: the export thread cannot share one made elsewhere.
    auto* network = new QNetworkAccessManager();
    network->setProxy(mProxy);
    // The wrapper has no parent, so the caller owns it. The wrapper's constructor takes ownership
    // of network by becoming its parent.
    return new KQOAuthManagerWrapper(mConfigService, network, nullptr);
}
