#pragma once

#include "Outbound/Road/ExporterTable.h"
#include "Outbound/Road/IExportRequestsFactory.h"

class IExporterConfig;
class INetworkAccessManager;
class IOAuthManager;
class IOAuthManagerFactory;

// The shipped factory: the exporters of ExporterTable in its order, each only under its switch
// (web services also need a non-empty token). Services are not owned; nothing made is kept.
class ExportRequestsFactory : public IExportRequestsFactory
{
    Q_OBJECT
public:
    ExportRequestsFactory(const IExporterConfig* config, INetworkAccessManager* network,
                          IOAuthManagerFactory* oauthFactory, QObject* parent = nullptr);
    ~ExportRequestsFactory() override;

    void create(QVector<IExportRequest*>& requests, const Workout::WorkoutInfo& activity,
                const FitnessDeviceInfo& device, const PreferenceData& preferences, QObject* parent) override;

    // ExporterNames of the requests that create() makes for these preferences, in its order.
    static QVector<const char*> enabledExporters(const PreferenceData& preferences);
    // The exporters whose requests sign with an OAuth manager of their own.
    static bool usesOAuth(const char* exporterName);

protected:
    // The OAuth manager, where there is one, is parented to the request by create().
    using RequestContext = ExporterTable::RequestContext;

    // Builds the request of one enabled exporter with context.parent as its Qt parent; null when
    // this build has no request class for it (the exporter is then left out).
    virtual IExportRequest* makeRequest(const RequestContext& context);

private:
    const IExporterConfig* mConfig;
    INetworkAccessManager* mNetwork;
    IOAuthManagerFactory* mOAuthFactory;
};
