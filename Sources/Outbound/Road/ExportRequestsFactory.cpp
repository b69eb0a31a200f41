/*
 * Builds the export requests for one activity. enabledExporters walks the ExporterTable rows in
 * table order and keeps the names whose switches are on; create takes each name, gets an OAuth
 * manager from the factory when the row signs with one, and passes a RequestContext to
 * makeRequest, which calls the row's own builder. A manager either ends up parented to its request
 * or is deleted when no request is built, so none is left without an owner. The config, network
 * and OAuth factory pointers are only stored and handed on in each context.
 */
#include "Outbound/Road/ExportRequestsFactory.h"

#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/IOAuthManagerFactory.h"
#include "Outbound/Road/ExporterTable.h"
#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QString>

ExportRequestsFactory::ExportRequestsFactory(const IExporterConfig* config, INetworkAccessManager* network,
                                             IOAuthManagerFactory* oauthFactory, QObject* parent)
    : IExportRequestsFactory(parent), mConfig(config), mNetwork(network), mOAuthFactory(oauthFactory)
{
}

ExportRequestsFactory::~ExportRequestsFactory() = default;

// The order is that of ExporterTable::rows(); with no switch on, the vector is empty and create()
// builds nothing.
QVector<const char*> ExportRequestsFactory::enabledExporters(const PreferenceData& preferences)
{
    QVector<const char*> names;
    for (const ExporterTable::Row& row : ExporterTable::rows())
        if (ExporterTable::isEnabled(row, preferences))
            names.append(row.name);
    return names;
}

bool ExportRequestsFactory::usesOAuth(const char* exporterName)
{
    // A name missing from the table counts as not signing, so it would be built without a manager.
    const ExporterTable::Row* row = ExporterTable::find(QString::fromLatin1(exporterName));
    return row != nullptr && row->usesOAuth;
}

void ExportRequestsFactory::create(QVector<IExportRequest*>& requests, const Workout::WorkoutInfo& activity,
                                   const FitnessDeviceInfo& device, const PreferenceData& preferences,
                                   QObject* parent)
{
    for (const char* name : enabledExporters(preferences))
    {
        // Stays null for exporters that do not sign, and makeRequest then gets a null manager.
        IOAuthManager* manager = nullptr;
        if (usesOAuth(name))
        {
            // Without a manager the request could not sign anything.
            manager = mOAuthFactory != nullptr ? mOAuthFactory->create(name) : nullptr;
            // The exporter is skipped without a report when there is no factory or it gives no
            // manager.
            if (manager == nullptr)
                continue;
        }
        IExportRequest* request =
            makeRequest(RequestContext{name, preferences, activity, device, mConfig, mNetwork, manager, parent});
        if (request == nullptr)
        {
            // No request took the manager, so it is deleted here; otherwise it would be left
            // without an owner.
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
    // The name is looked up again; a name the table lacks yields null, which create() treats as
    // "leave out".
    const ExporterTable::Row* row = ExporterTable::find(QString::fromLatin1(c.exporterName));
    return row != nullptr ? row->makeRequest(c) : nullptr;
}
