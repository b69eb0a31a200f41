#pragma once

#include <QObject>

class ConfigService;
class FitnessDeviceInfo;
class IExportRequestsFactory;
class IExporterConfig;
class INetworkAccessManager;
class OutboundRequest;
class QByteArray;
class QString;

// Builds export drivers over one set of services, none of them owned.
class OutboundRequestFactory : public QObject
{
    Q_OBJECT
public:
    OutboundRequestFactory(const ConfigService* configService, const IExporterConfig* config,
                           INetworkAccessManager* network, IExportRequestsFactory* requestsFactory,
                           QObject* parent = nullptr);
    ~OutboundRequestFactory() override;

    // A new driver with the given Qt parent; the caller decides its lifetime through it.
    OutboundRequest* create(const QByteArray& activity, const QString& name, const FitnessDeviceInfo& device,
                            QObject* parent);

private:
    const ConfigService* mConfigService;
    const IExporterConfig* mConfig;
    INetworkAccessManager* mNetwork;
    IExportRequestsFactory* mRequestsFactory;
};
