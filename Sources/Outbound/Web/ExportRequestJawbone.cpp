/*
 * Records a workout with Jawbone in a single POST. JawboneCreator turns sport segment 0 into name
 * and value pairs. They go percent-encoded into the query of the configured "workouts" address,
 * sent with the user's bearer token and an empty body. When the reply finishes, its body must
 * parse as JSON with non-empty user and workout ids. Only then is the fixed web-app link reported;
 * the ids themselves are not part of it.
 */
#include "Outbound/Web/ExportRequestJawbone.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JawboneCreator.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <json/json.h>

#include <exception>

const char* const ExportRequestJawbone::WEB_APP_LINK = "https://jawbone.com/up";

namespace
{
// Both ids as texts; empty when missing. Throws Json::Exception when "meta" or "data" is not an
// object or an id cannot be read as text.
bool hasIds(const QByteArray& body)
{
    Json::Value root;
    if (!JsonReply::read(body, root))
        return false;
    // A missing "meta" or "data" reads as null and its id as empty text, so a reply without them
    // returns false here instead of throwing.
    const std::string user = root["meta"]["user_xid"].asString();
    const std::string workout = root["data"]["xid"].asString();
    return !user.empty() && !workout.empty();
}
}

ExportRequestJawbone::ExportRequestJawbone(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                           const IExporterConfig* config, INetworkAccessManager* network,
                                           QObject* parent)
    : WebExportRequest({ExportErrorType::JawboneReply, ExportErrorType::JawboneSsl}, preferences, config, network,
                       parent),
      mWorkout(workout)
{
}

ExportRequestJawbone::~ExportRequestJawbone() = default;

const char* ExportRequestJawbone::getName() const
{
    return ExporterNames::Jawbone();
}

void ExportRequestJawbone::initRequest(QNetworkRequest& request, QString path) const
{
    request.setUrl(QUrl(mConfig->getJawboneUrl() + path));
    request.setRawHeader("Authorization", "Bearer " + mPreferences.jawboneToken.toUtf8());
    // The body stays empty because every value travels in the query; this type only names the form
    // of that data.
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
}

void ExportRequestJawbone::doExport()
{
    // With no sport segment there is nothing to record, so the export ends as done with an empty
    // link and nothing is sent.
    if (mWorkout.getSportCount() == 0)
    {
        emit exportDone(QString());
        return;
    }

    JawboneCreator::Parameters parameters;
    bool created = false;
    try
    {
        JawboneCreator creator;
        created = creator.create(parameters, 0, mWorkout);
    }
    catch (const std::exception&)
    {
        // A summary the model cannot give: no parameters.
        created = false;
    }
    if (!created)
    {
        emit exportError(ExportErrorType::JawboneBody, QStringLiteral("Failed to create Jawbone parameters"));
        return;
    }

    QNetworkRequest request{QUrl()};
    initRequest(request, QStringLiteral("workouts"));
    QUrl url = request.url();
    QUrlQuery query(url);
    // The pairs are added to the URL that initRequest already built, so the configured address and
    // both headers stay as set there. For example a value "5+3" goes out as "5%2B3".
    for (const auto& parameter : parameters)
    {
        // Encoded here so that '+', '&' and '=' in a value reach the service as themselves.
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(parameter.first.c_str()))),
                           QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(parameter.second.c_str()))));
    }
    url.setQuery(query);
    request.setUrl(url);

    INetworkReply* reply = post(request, QByteArray());
    connect(reply, &INetworkReply::finished, this, &ExportRequestJawbone::onActivityUploaded);
    watchReplyErrors(reply);
}

void ExportRequestJawbone::onActivityUploaded()
{
    QByteArray body;
    // When takeFinishedReply gives false, this slot returns without reporting anything itself.
    if (!ExportHelper::takeFinishedReply(sender(), body))
        return;

    bool found = false;
    try
    {
        found = hasIds(body);
    }
    catch (const Json::Exception&)
    {
        // "meta", "data" or an id of the wrong JSON type: no usable ids.
        found = false;
    }
    // A false from hasIds and a JSON type error end in the same JawboneNoIds error, which carries
    // a cut-short excerpt of the body.
    if (!found)
    {
        emit exportError(ExportErrorType::JawboneNoIds,
                         QStringLiteral("XIDs not found: %1").arg(Logger::Excerpt(body)));
        return;
    }
    emit exportDone(QString::fromLatin1(WEB_APP_LINK));
}
