/*
 * Uploads one activity to the Taiwanese Stridely service and reports a link into its web portal.
 * doExport builds a JSON body with the creator, posts it to "newActivity" under the configured
 * base with the user's bearer token, and onActivityUploaded turns the reply's "activityNum" into
 * the link. The request posting, reply errors and SSL errors go through WebExportRequest, using
 * the reply and SSL error types given to its constructor.
 */
#include "Outbound/Web/ExportRequestTaiwanStridely.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/TaiwanStridelyCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QNetworkRequest>
#include <QUrl>

#include <json/json.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>

// The configuration's production flag chooses which of these two sites the link uses.
const char* const ExportRequestTaiwanStridely::PRODUCTION_WEB_SITE = "http://tw.stridely.com";
const char* const ExportRequestTaiwanStridely::TEST_WEB_SITE = "http://tw-test.stridely.com";

namespace
{
// The activity number of the answer: a text or a whole number; empty for anything else.
QString activityNumberOf(const QByteArray& body)
{
    // Anything that is not a JSON object, or lacks "activityNum", gives the empty text.
    Json::Value root;
    if (!JsonReply::read(body, root) || !root.isObject())
        return QString();
    const Json::Value& number = root["activityNum"];
    if (number.isString())
        return QString::fromStdString(number.asString());
    // Whole numbers that fit int64 are tried first, so only values above its range take the
    // unsigned branch; a fractional number such as 4.5 or a boolean gives the empty text.
    if (number.isInt64())
        return QString::number(number.asInt64());
    if (number.isUInt64())
        return QString::number(number.asUInt64());
    return QString();
}
}

ExportRequestTaiwanStridely::ExportRequestTaiwanStridely(const PreferenceData& preferences,
                                                         const Workout::WorkoutInfo& activity,
                                                         const IExporterConfig* config, INetworkAccessManager* network,
                                                         QObject* parent)
    : WebExportRequest({ExportErrorType::TaiwanStridelyReply, ExportErrorType::TaiwanStridelySsl}, preferences, config,
                       network, parent),
      mActivity(&activity)
{
}

ExportRequestTaiwanStridely::~ExportRequestTaiwanStridely() = default;

const char* ExportRequestTaiwanStridely::getName() const { return ExporterNames::TaiwanStridely(); }

void ExportRequestTaiwanStridely::doExport()
{
    // Nothing to upload: report it and stop.
    if (mActivity->getSportCount() == 0)
    {
        emit exportDone(QString());
        return;
    }

    std::string text;
    // The creator is given -1 as its second argument rather than a segment index.
    if (!TaiwanStridelyCreator().create(text, -1, *mActivity))
    {
        emit exportError(ExportErrorType::TaiwanStridelyBody, QStringLiteral("Failed to create TaiwanStridely JSON string"));
        return;
    }

    const QByteArray body(text.data(), static_cast<int>(text.size()));
    QNetworkRequest request;
    initRequest(request, QStringLiteral("newActivity"));
    // The body length is set explicitly from the byte count of the UTF-8 text.
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    INetworkReply* reply = post(request, body);
    connect(reply, &INetworkReply::finished, this, &ExportRequestTaiwanStridely::onActivityUploaded);
    watchReplyErrors(reply);
}

void ExportRequestTaiwanStridely::initRequest(QNetworkRequest& request, QString path) const
{
    // The base and path are joined as plain text, so the configured base must end where
    // "newActivity" can be appended.
    request.setUrl(QUrl(mConfig->getTaiwanStridelyUrl() + path, QUrl::TolerantMode));
    request.setRawHeader("Authorization", "Bearer " + mPreferences.taiwanStridelyToken.toUtf8());
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
}

void ExportRequestTaiwanStridely::onActivityUploaded()
{
    try
    {
        QByteArray body;
        // When the helper yields no body, this slot returns without emitting anything of its own.
        if (!ExportHelper::takeFinishedReply(sender(), body))
            return;

        const QString number = activityNumberOf(body);
        if (number.isEmpty())
        {
            emit exportError(ExportErrorType::TaiwanStridelyNoActivityNum,
                             QStringLiteral("Activity Num not found: %1").arg(Logger::Excerpt(body)));
            return;
        }
        // The number comes from the server: it goes into the link as one query value only.
        const QString site = QLatin1String(mConfig->isProduction() ? PRODUCTION_WEB_SITE : TEST_WEB_SITE);
        emit exportDone(QStringLiteral("%1/mHealthWebportal/forward?actionRedirect=workoutList&workoutGuid=%2")
                            .arg(site, QString::fromLatin1(QUrl::toPercentEncoding(number))));
    }
    catch (const std::exception& e)
    {
        emit exportError(ExportErrorType::TaiwanStridelyNoActivityNum,
                         QStringLiteral("Activity Num not found: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}
