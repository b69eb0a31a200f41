#include "Outbound/Road/ExportRequestsFactory.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Web/ExportRequestEndomondo.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Web/ExportRequestJawbone.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Web/ExportRequestMMF.h"
#include "Outbound/Web/ExportRequestMyFitnessPal.h"
#include "Outbound/Web/ExportRequestNikePlus.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Web/ExportRequestStrava.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Web/ExportRequestTaiwanStridely.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/IOAuthManagerFactory.h"
#include "TarrowCore/PreferenceData.h"

#include <cstring>
#include <iterator>

namespace
{
struct ExporterSlot
{
    const char* (*name)();
    bool (*enabled)(const PreferenceData&);
};

// The order is part of the contract: results and progress come out in it.
const ExporterSlot exporterSlots[] = {
    {&ExporterNames::Stridely,
     [](const PreferenceData& p) { return p.stridelyEnabled && !p.stridelyToken.isEmpty(); }},
    {&ExporterNames::MapMyFitness,
     [](const PreferenceData& p) {
         return p.mmfEnabled && !p.mmfToken.isEmpty() && !ExportHelper::isMMFAccountShared(p);
     }},
    {&ExporterNames::RunKeeper,
     [](const PreferenceData& p) { return p.runKeeperEnabled && !p.runKeeperToken.isEmpty(); }},
    {&ExporterNames::KML, [](const PreferenceData& p) { return p.kmlEnabled; }},
    {&ExporterNames::FIT, [](const PreferenceData& p) { return p.fitEnabled; }},
    {&ExporterNames::TCX, [](const PreferenceData& p) { return p.tcxEnabled; }},
    {&ExporterNames::GPX, [](const PreferenceData& p) { return p.gpxEnabled; }},
    {&ExporterNames::PWX, [](const PreferenceData& p) { return p.pwxEnabled; }},
    {&ExporterNames::CSV, [](const PreferenceData& p) { return p.csvEnabled; }},
    {&ExporterNames::Strava, [](const PreferenceData& p) { return p.stravaEnabled && !p.stravaToken.isEmpty(); }},
    {&ExporterNames::Endomondo,
     [](const PreferenceData& p) { return p.endomondoEnabled && !p.endomondoToken.isEmpty(); }},
    {&ExporterNames::MyFitnessPal,
     [](const PreferenceData& p) { return p.myFitnessPalEnabled && !p.myFitnessPalToken.isEmpty(); }},
    {&ExporterNames::NikePlus,
     [](const PreferenceData& p) { return p.nikePlusEnabled && !p.nikePlusToken.isEmpty(); }},
    {&ExporterNames::Jawbone,
     [](const PreferenceData& p) { return p.jawboneEnabled && !p.jawboneToken.isEmpty(); }},
    {&ExporterNames::TaiwanStridely,
     [](const PreferenceData& p) { return p.taiwanStridelyEnabled && !p.taiwanStridelyToken.isEmpty(); }},
};

bool sameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
}

ExportRequestsFactory::ExportRequestsFactory(const IExporterConfig* config, INetworkAccessManager* network,
                                             IOAuthManagerFactory* oauthFactory, QObject* parent)
    : IExportRequestsFactory(parent), mConfig(config), mNetwork(network), mOAuthFactory(oauthFactory)
{
}

ExportRequestsFactory::~ExportRequestsFactory() = default;

QVector<const char*> ExportRequestsFactory::enabledExporters(const PreferenceData& preferences)
{
    QVector<const char*> names;
    for (const ExporterSlot& slot : exporterSlots)
        if (slot.enabled(preferences))
            names.append(slot.name());
    return names;
}

bool ExportRequestsFactory::usesOAuth(const char* exporterName)
{
    return sameName(exporterName, ExporterNames::Stridely()) || sameName(exporterName, ExporterNames::MapMyFitness())
           || sameName(exporterName, ExporterNames::Endomondo());
}

void ExportRequestsFactory::create(QVector<IExportRequest*>& requests, const Workout::WorkoutInfo& activity,
                                   const FitnessDeviceInfo& device, const PreferenceData& preferences,
                                   QObject* parent)
{
    for (const char* name : enabledExporters(preferences))
    {
        IOAuthManager* manager = nullptr;
        if (usesOAuth(name))
        {
            // Without a manager the request could not sign anything.
            manager = mOAuthFactory != nullptr ? mOAuthFactory->create(name) : nullptr;
            if (manager == nullptr)
                continue;
        }
        IExportRequest* request =
            makeRequest(RequestContext{name, preferences, activity, device, mConfig, mNetwork, manager, parent});
        if (request == nullptr)
        {
            delete manager;
            continue;
        }
        requests.append(request);
        // The manager dies with the request that uses it.
        if (manager != nullptr)
            manager->setParent(request);
    }
}

IExportRequest* ExportRequestsFactory::makeRequest(const RequestContext& c)
{
    const char* name = c.exporterName;
    if (sameName(name, ExporterNames::Stridely()))
        return new ExportRequestStridely(c.preferences, c.activity, c.config, c.oauthManager, c.parent);
    if (sameName(name, ExporterNames::MapMyFitness()))
        return new ExportRequestMMF(c.preferences, c.activity, c.config, c.oauthManager, c.parent);
    if (sameName(name, ExporterNames::Endomondo()))
        return new ExportRequestEndomondo(c.preferences, c.activity, c.config, c.oauthManager, c.parent);
    if (sameName(name, ExporterNames::RunKeeper()))
        return new ExportRequestRunKeeper(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::MyFitnessPal()))
        return new ExportRequestMyFitnessPal(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::NikePlus()))
        return new ExportRequestNikePlus(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::Jawbone()))
        return new ExportRequestJawbone(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::Strava()))
        return new ExportRequestStrava(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::TaiwanStridely()))
        return new ExportRequestTaiwanStridely(c.preferences, c.activity, c.config, c.network, c.parent);
    if (sameName(name, ExporterNames::KML()))
        return new ExportRequestKML(c.preferences, c.activity, c.config, c.parent);
    if (sameName(name, ExporterNames::FIT()))
        return new ExportRequestFIT(c.preferences, c.activity, c.config, c.device, c.parent);
    if (sameName(name, ExporterNames::TCX()))
        return new ExportRequestTCX(c.preferences, c.activity, c.config, c.parent);
    if (sameName(name, ExporterNames::GPX()))
        return new ExportRequestGPX(c.preferences, c.activity, c.config, c.parent);
    if (sameName(name, ExporterNames::PWX()))
        return new ExportRequestPWX(c.preferences, c.activity, c.config, c.parent);
    if (sameName(name, ExporterNames::CSV()))
        return new ExportRequestCSV(c.preferences, c.activity, c.config, c.parent);
    // No request class for this exporter in this build: it is left out.
    return nullptr;
}
