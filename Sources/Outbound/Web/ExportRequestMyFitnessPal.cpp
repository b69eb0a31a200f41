/*
 * Logs a workout in MyFitnessPal with one JSON POST. MyFitnessPalCreator builds the document for
 * sport segment 0 from the user's token, and it goes to the configured address with a fixed
 * client_id query. The finished reply must hold a non-zero "exercise_entry_id". On success the
 * service's web site is reported rather than a page of the entry.
 */
#include "Outbound/Web/ExportRequestMyFitnessPal.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/MyFitnessPalCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <json/json.h>

#include <QNetworkRequest>
#include <QUrl>

#include <exception>
#include <memory>
#include <string>

const char* const ExportRequestMyFitnessPal::WEB_SITE = "http://www.myfitnesspal.com";

ExportRequestMyFitnessPal::ExportRequestMyFitnessPal(const PreferenceData& preferences,
                                                     const Workout::WorkoutInfo& workout, const IExporterConfig* config,
                                                     INetworkAccessManager* network, QObject* parent)
    : WebExportRequest({ExportErrorType::MyFitnessPalReply, ExportErrorType::MyFitnessPalSsl}, preferences, config,
                       network, parent),
      mWorkout(&workout)
{
}

ExportRequestMyFitnessPal::~ExportRequestMyFitnessPal() = default;

const char* ExportRequestMyFitnessPal::getName() const { return ExporterNames::MyFitnessPal(); }

void ExportRequestMyFitnessPal::doExport()
{
    // No sport segment means done with an empty link and no request.
    if (mWorkout->getSportCount() == 0)
    {
        emit exportDone(QString());
        return;
    }

    std::string text;
    bool created = false;
    try
    {
        created = MyFitnessPalCreator(mPreferences.myFitnessPalToken.toStdString()).create(text, *mWorkout, 0);
    }
    catch (const std::exception&)
    {
        created = false;
    }
    // A missing configuration or network access also ends here, under the same body error;
    // initRequest below reads mConfig without its own check.
    if (!created || mConfig == nullptr || !hasNetwork())
    {
        emit exportError(ExportErrorType::MyFitnessPalBody, QStringLiteral("Failed to create MyFitnessPal JSON string"));
        return;
    }

    const QByteArray body = QByteArray::fromStdString(text);
    QNetworkRequest request;
    initRequest(request, QStringLiteral("?client_id=quelto"));
    // body.size() counts bytes, so multi-byte characters in the document are counted as the wire
    // sees them.
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    INetworkReply* reply = post(request, body);
    // A null reply is reported at once, since no finished signal could ever reach
    // onActivityUploaded for it.
    if (reply == nullptr)
    {
        emit exportError(ExportErrorType::MyFitnessPalReply, QStringLiteral("Reply error = No reply"));
        return;
    }
    connect(reply, &INetworkReply::finished, this, &ExportRequestMyFitnessPal::onActivityUploaded);
    watchReplyErrors(reply);
}

void ExportRequestMyFitnessPal::initRequest(QNetworkRequest& request, QString path) const
{
    // TolerantMode lets the configured address plus the query suffix parse with small mistakes
    // corrected rather than rejected.
    request.setUrl(QUrl(mConfig->getMyFitnessPalUrl() + path, QUrl::TolerantMode));
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
}

void ExportRequestMyFitnessPal::onActivityUploaded()
{
    QByteArray body;
    if (!ExportHelper::takeFinishedReply(sender(), body))
        return;

    qint64 entryId = 0;
    try
    {
        Json::Value root;
        // A reply that is not JSON, or whose root is no object, keeps entryId at 0 and so ends in
        // the error below.
        if (JsonReply::read(body, root) && root.isObject())
        {
            const Json::Value id = root.get("exercise_entry_id", Json::Value());
            // A text, array or object is no entry id; asInt64 throws outside 64 bits.
            if (id.isNull() || id.isBool() || id.isNumeric())
                entryId = static_cast<qint64>(id.asInt64());
        }
    }
    catch (const std::exception&)
    {
        entryId = 0;
    }
    // jsoncpp reads a null id as 0 and true as 1, so a missing id fails here just like a literal
    // 0.
    if (entryId == 0)
    {
        emit exportError(ExportErrorType::MyFitnessPalBody,
                         QStringLiteral("Exercise Entry Id not found: %1").arg(Logger::Excerpt(body)));
        return;
    }
    emit exportDone(QLatin1String(WEB_SITE));
}
