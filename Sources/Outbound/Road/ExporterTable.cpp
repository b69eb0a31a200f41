/*
 * Holds one constant row per switchable exporter and the lookups over it: rows() iterates them,
 * row() indexes by id, find() scans by name, and isEnabled() combines a row's switch, its token
 * and the MapMyFitness sharing rule. Each row carries a plain function pointer that builds its
 * request from a RequestContext. A compile-time check keeps each row's position equal to its id,
 * so row() never has to search.
 */
#include "Outbound/Road/ExporterTable.h"

#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/ExportRequestEndomondo.h"
#include "Outbound/Web/ExportRequestJawbone.h"
#include "Outbound/Web/ExportRequestMMF.h"
#include "Outbound/Web/ExportRequestMyFitnessPal.h"
#include "Outbound/Web/ExportRequestNikePlus.h"
#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Web/ExportRequestStrava.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "Outbound/Web/ExportRequestTaiwanStridely.h"
#include "TarrowCore/PreferenceData.h"

#include <iterator>

namespace ExporterTable
{
namespace
{
// How each kind of request is made: file requests from the activity (FIT also from the
// watch), web requests from the network or their OAuth manager.
template <typename Request>
IExportRequest* fileRequest(const RequestContext& c)
{
    return new Request(c.preferences, c.activity, c.config, c.parent);
}

// FIT alone also takes the device info, so it has its own maker instead of the fileRequest
// template.
IExportRequest* fitRequest(const RequestContext& c)
{
    return new ExportRequestFIT(c.preferences, c.activity, c.config, c.device, c.parent);
}

// Web requests take the shared network access manager.
template <typename Request>
IExportRequest* webRequest(const RequestContext& c)
{
    return new Request(c.preferences, c.activity, c.config, c.network, c.parent);
}

// Used by the rows whose usesOAuth flag is true; the context's oauthManager is handed to the
// request.
template <typename Request>
IExportRequest* oauthRequest(const RequestContext& c)
{
    return new Request(c.preferences, c.activity, c.config, c.oauthManager, c.parent);
}

using P = PreferenceData;

// A new row must sit at the position of its Id value, or the static_assert below stops the build.
constexpr Row table[] = {
    {Id::Stridely, "Stridely", Kind::Web, &P::stridelyEnabled, &P::stridelyToken, true,
     &oauthRequest<ExportRequestStridely>},
    {Id::MapMyFitness, "MapMyFitness", Kind::Web, &P::mmfEnabled, &P::mmfToken, true, &oauthRequest<ExportRequestMMF>},
    {Id::RunKeeper, "RunKeeper", Kind::Web, &P::runKeeperEnabled, &P::runKeeperToken, false,
     &webRequest<ExportRequestRunKeeper>},
    {Id::KML, "KML", Kind::File, &P::kmlEnabled, nullptr, false, &fileRequest<ExportRequestKML>},
    {Id::FIT, "FIT", Kind::File, &P::fitEnabled, nullptr, false, &fitRequest},
    {Id::TCX, "TCX", Kind::File, &P::tcxEnabled, nullptr, false, &fileRequest<ExportRequestTCX>},
    {Id::GPX, "GPX", Kind::File, &P::gpxEnabled, nullptr, false, &fileRequest<ExportRequestGPX>},
    {Id::PWX, "PWX", Kind::File, &P::pwxEnabled, nullptr, false, &fileRequest<ExportRequestPWX>},
    {Id::CSV, "CSV", Kind::File, &P::csvEnabled, nullptr, false, &fileRequest<ExportRequestCSV>},
    {Id::Strava, "Strava", Kind::Web, &P::stravaEnabled, &P::stravaToken, false, &webRequest<ExportRequestStrava>},
    {Id::Endomondo, "Endomondo", Kind::Web, &P::endomondoEnabled, &P::endomondoToken, true,
     &oauthRequest<ExportRequestEndomondo>},
    {Id::MyFitnessPal, "MyFitnessPal", Kind::Web, &P::myFitnessPalEnabled, &P::myFitnessPalToken, false,
     &webRequest<ExportRequestMyFitnessPal>},
    {Id::NikePlus, "NikePlus", Kind::Web, &P::nikePlusEnabled, &P::nikePlusToken, false,
     &webRequest<ExportRequestNikePlus>},
    {Id::Jawbone, "Jawbone", Kind::Web, &P::jawboneEnabled, &P::jawboneToken, false, &webRequest<ExportRequestJawbone>},
    {Id::TaiwanStridely, "TaiwanStridely", Kind::Web, &P::taiwanStridelyEnabled, &P::taiwanStridelyToken, false,
     &webRequest<ExportRequestTaiwanStridely>},
};

// Rows are looked up by id as an index.
constexpr bool inIdOrder()
{
    // Compares each row's id with its position. For example, if KML were listed before RunKeeper,
    // index 2 would hold id 3 and the check would fail at compile time.
    int index = 0;
    for (const Row& r : table)
        if (static_cast<int>(r.id) != index++)
            return false;
    return true;
}
static_assert(inIdOrder(), "the rows stand in the order of their ids");
}

Rows rows() { return Rows{std::begin(table), std::end(table)}; }

// There is no search or bounds check; this relies on the order proven by the static_assert.
const Row& row(Id id) { return table[static_cast<int>(id)]; }

// A linear, case-sensitive comparison: "GPX" finds the GPX row, while "gpx" gives null.
const Row* find(const QString& name)
{
    for (const Row& r : table)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

bool isEnabled(const Row& r, const PreferenceData& preferences)
{
    // The switch is tested first, so a switched-off exporter stays off whatever its token.
    if (!(preferences.*r.enabled))
        return false;
    // File rows have a null token member and skip this test; a web row with an empty token stays
    // off even when switched on.
    if (r.token != nullptr && (preferences.*r.token).isEmpty())
        return false;
    // MapMyFitness also only while its account is not shared.
    return r.id != Id::MapMyFitness || !ExportHelper::isMMFAccountShared(preferences);
}
}
