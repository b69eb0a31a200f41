/*
 * Keeps the four services given at construction and hands the same unowned pointers to every
 * driver it builds, so all drivers from one factory share one configuration, network and request
 * factory.
 */
#include "Outbound/Road/OutboundRequestFactory.h"

#include "Outbound/Road/OutboundRequest.h"

OutboundRequestFactory::OutboundRequestFactory(const ConfigService* configService, const IExporterConfig* config,
                                               INetworkAccessManager* network, IExportRequestsFactory* requestsFactory,
                                               QObject* parent)
    : QObject(parent),
      mConfigService(configService),
      mConfig(config),
      mNetwork(network),
      mRequestsFactory(requestsFactory)
{
}

OutboundRequestFactory::~OutboundRequestFactory() = default;

OutboundRequest* OutboundRequestFactory::create(const QByteArray& activity, const QString& name,
                                                const FitnessDeviceInfo& device, QObject* parent)
{
    // Each call allocates a fresh driver; the given parent deletes it, or the caller must when the
    // parent is null.
    return new OutboundRequest(mConfigService, mConfig, mNetwork, mRequestsFactory, activity, name, device, parent);
}
