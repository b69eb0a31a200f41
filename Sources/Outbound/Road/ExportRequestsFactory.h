#pragma once

#include "Outbound/Road/IExportRequestsFactory.h"

class IExporterConfig;
class INetworkAccessManager;
class IOAuthManager;
class IOAuthManagerFactory;

// The shipped factory: the exporters come in one fixed order, each only under its switch (web
// services also need a non-empty token). Services are not owned; nothing made is kept.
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
    // Everything one request may be built from.
    struct RequestContext
    {
        const char* exporterName;
        const PreferenceData& preferences;
        const Workout::WorkoutInfo& activity;
        const FitnessDeviceInfo& device;
        const IExporterConfig* config;
        INetworkAccessManager* network;
        // Set for the OAuth exporters only; the request takes it and create() parents it.
        IOAuthManager* oauthManager;
        QObject* parent;
    };

    // Builds the request of one enabled exporter with context.parent as its Qt parent; null when
    // this build has no request class for it (the exporter is then left out).
    virtual IExportRequest* makeRequest(const RequestContext& context);

private:
    const IExporterConfig* mConfig;
    INetworkAccessManager* mNetwork;
    IOAuthManagerFactory* mOAuthFactory;
};
