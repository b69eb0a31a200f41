/*
 * Uploads a workout to Strava as a TCX file, then polls until the service has processed it.
 * doExport posts a multipart form to "uploads". onUploadResponse takes the upload id from the JSON
 * reply and starts the single-shot poll timer, and each expiry asks "uploads/<id>". onPollResponse
 * sorts the status into ask again, done or failed, and a ready status or a duplicate error gives
 * the activity id for the link. Unreadable or failed polls count in mFailedPolls, and
 * MAX_FAILED_POLLS of them in a row end the export.
 */
#include "Outbound/Web/ExportRequestStrava.h"

#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <json/json.h>

#include <cstdint>
#include <exception>
#include <string>

const char* const ExportRequestStrava::WEB_SITE = "https://www.strava.com";

namespace
{
const char* const UPLOAD_FILE_NAME = "QueltoGPSActivity.tcx";
// Status texts are compared without regard to case.
const char* const STATUS_PROCESSING = "Your activity is still being processed.";
const char* const STATUS_READY = "Your activity is ready.";
const char* const DUPLICATE_MARKER = "duplicate of activity";

// AskAgain schedules another poll, Done reports the activity link, and Failed reports the status
// as an error.
enum class Outcome
{
    AskAgain,
    Done,
    Failed
};

// A missing member reads as empty text; anything but text is a type error (false).
bool readText(const Json::Value& value, QString& text)
{
    if (value.isNull())
    {
        text.clear();
        return true;
    }
    if (!value.isString())
        return false;
    text = QString::fromStdString(value.asString());
    return true;
}

// A missing member reads as 0; reals are cut towards zero. Anything but a number, or a number
// outside the 64-bit range, is a type error (false).
bool readInteger(const Json::Value& value, std::int64_t& number)
{
    if (value.isNull())
    {
        number = 0;
        return true;
    }
    // isInt64 also holds for an integral real within range, such as 5.0, so only fractional reals
    // reach the branch below.
    if (value.isInt64())
    {
        number = value.asInt64();
        return true;
    }
    // For example 12.9 gives 12 and -3.7 gives -3. A real out of range, or an unsigned integer
    // above the signed 64-bit maximum, returns false.
    if (value.isDouble() && !value.isIntegral())
    {
        const double real = value.asDouble();
        // 2^63 as a double; the lower bound -2^63 is exact.
        if (real >= -9223372036854775808.0 && real < 9223372036854775808.0)
        {
            number = static_cast<std::int64_t>(real);
            return true;
        }
    }
    return false;
}

qint32 lowBits(std::int64_t number)
{
    // Keeps the low 32 bits as a signed number: 4294967297 (2^32 + 1) gives 1, and 4294967295
    // gives -1.
    return static_cast<qint32>(static_cast<quint32>(static_cast<std::uint64_t>(number) & 0xFFFFFFFFu));
}

// The id of the activity that an error text says the upload duplicates.
bool duplicateOf(QString error, qint32& activityId)
{
    if (!error.contains(QLatin1String(DUPLICATE_MARKER), Qt::CaseInsensitive))
        return false;
    const QRegularExpression pattern(QStringLiteral(".*") + QRegularExpression::escape(QLatin1String(DUPLICATE_MARKER)) +
                                     QStringLiteral(" ([0-9]+).*"));
    // The whole text is replaced by the captured digits, so "x duplicate of activity 12345 y"
    // becomes "12345". With no digits after the marker nothing matches, the text stays as it was,
    // and the conversion below fails.
    error.replace(pattern, QStringLiteral("\\1"));
    bool converted = false;
    // A number too large for int also fails to convert and gives false.
    const int number = error.toInt(&converted, 10);
    if (!converted)
        return false;
    activityId = number;
    return true;
}

// Reads one status reply; status is the text of "status" whenever it was read.
Outcome readStatus(const Json::Value& root, QString& status, qint32& activityId)
{
    // A status that is present but not text fails at once; a missing one reads as empty and falls
    // through to the error check.
    if (!root.isObject() || !readText(root["status"], status))
        return Outcome::Failed;
    if (status.compare(QLatin1String(STATUS_PROCESSING), Qt::CaseInsensitive) == 0)
        return Outcome::AskAgain;
    if (status.compare(QLatin1String(STATUS_READY), Qt::CaseInsensitive) == 0)
    {
        std::int64_t number = 0;
        if (!readInteger(root["activity_id"], number))
            return Outcome::Failed;
        activityId = lowBits(number);
        // An id of 0, including a missing "activity_id", is no activity and fails.
        return activityId != 0 ? Outcome::Done : Outcome::Failed;
    }
    QString error;
    if (!readText(root["error"], error))
        return Outcome::Failed;
    // Any other status is decided by "error": a duplicate counts as done with the earlier
    // activity's id, and everything else fails.
    return duplicateOf(error, activityId) ? Outcome::Done : Outcome::Failed;
}
}

ExportRequestStrava::ExportRequestStrava(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                         const IExporterConfig* config, INetworkAccessManager* network, QObject* parent)
    : WebExportRequest({ExportErrorType::StravaReply, ExportErrorType::StravaSsl}, preferences, config, network,
                       parent),
      mWorkout(workout),
      mPollTimer(new QTimer(this))
{
    mPollTimer->setSingleShot(true);
    mPollTimer->setInterval(POLL_INTERVAL_MS);
    connect(mPollTimer, &QTimer::timeout, this, &ExportRequestStrava::onSendPoll);
}

ExportRequestStrava::~ExportRequestStrava()
{
    // The timer is a child and is deleted only later in the teardown; cutting its connections here
    // keeps a late time-out from reaching onSendPoll.
    mPollTimer->disconnect();
}

const char* ExportRequestStrava::getName() const
{
    return ExporterNames::Strava();
}

void ExportRequestStrava::setPollInterval(int milliseconds)
{
    mPollTimer->setInterval(milliseconds);
}

int ExportRequestStrava::getPollInterval() const
{
    return mPollTimer->interval();
}

void ExportRequestStrava::initRequest(QNetworkRequest& request, QString path) const
{
    request.setUrl(QUrl(mConfig->getStravaUrl() + path));
    request.setRawHeader("Authorization", ("Bearer " + mPreferences.stravaToken).toUtf8());
}

void ExportRequestStrava::connectReply(INetworkReply* reply, void (ExportRequestStrava::*finishedSlot)())
{
    connect(reply, &INetworkReply::finished, this, finishedSlot);
    watchReplyErrors(reply);
}

QString ExportRequestStrava::activityLink(qint32 activityId) const
{
    return QString::fromLatin1(WEB_SITE) + QStringLiteral("/activities/") + QString::number(activityId);
}

void ExportRequestStrava::doExport()
{
    if (mWorkout.getSportCount() == 0)
    {
        emit exportDone(QString());
        return;
    }

    std::string tcx;
    QString activityType;
    bool created = false;
    try
    {
        TCXCreator creator;
        created = creator.create(tcx, -1, mWorkout);
        // The type comes from the first segment's sport, and an empty one leaves the activity_type
        // part out of the form.
        activityType = ExportHelper::getStravaActivityType(mWorkout.getSport(0));
    }
    catch (const std::exception&)
    {
        // A segment the model cannot give: no document.
        created = false;
    }
    if (!created)
    {
        emit exportError(ExportErrorType::StravaTCX, QStringLiteral("Failed to create Strava TCX string"));
        return;
    }

    QNetworkRequest request{QUrl()};
    initRequest(request, QStringLiteral("uploads"));

    QHttpMultiPart* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto addPart = [form](const QString& disposition, const QByteArray& body) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        part.setBody(body);
        form->append(part);
    };
    if (!activityType.isEmpty())
        addPart(QStringLiteral("form-data; name=\"activity_type\""), activityType.toUtf8());
    addPart(QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(QLatin1String(UPLOAD_FILE_NAME)),
            QByteArray::fromStdString(tcx));
    addPart(QStringLiteral("form-data; name=\"data_type\""), QByteArrayLiteral("tcx"));

    INetworkReply* reply = post(request, form);
    // The multipart object must live until the reply finishes; making the reply its parent frees
    // it together with the reply.
    form->setParent(reply);
    connectReply(reply, &ExportRequestStrava::onUploadResponse);
}

void ExportRequestStrava::onUploadResponse()
{
    INetworkReply* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr)
        return;
    // A failed reply is still read: its body may hold the upload's id or the service's reason.
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // The error texts reach the log: the reply goes into them cut short.
    const QString bodyText = Logger::Excerpt(body);

    // Reset first, so a missing or unreadable id leaves 0 and leads to the error below rather than
    // polling an old upload.
    mUploadId = 0;
    Json::Value root;
    if (JsonReply::read(body, root))
    {
        std::int64_t id = 0;
        // A missing "id" reads as 0, which also ends in the "Failed to get ids" error.
        if (root.isObject() && readInteger(root["id"], id))
            mUploadId = lowBits(id);
        else
            emit exportError(ExportErrorType::StravaInvalidReply, QStringLiteral("Invalid JSON: %1").arg(bodyText));
    }

    if (mUploadId != 0)
    {
        mFailedPolls = 0;
        mPollTimer->start();
        return;
    }
    emit exportError(ExportErrorType::StravaInvalidReply, QStringLiteral("Failed to get ids: %1").arg(bodyText));
}

void ExportRequestStrava::onSendPoll()
{
    QNetworkRequest request{QUrl()};
    initRequest(request, QStringLiteral("uploads/%1").arg(mUploadId));
    connectReply(get(request), &ExportRequestStrava::onPollResponse);
}

void ExportRequestStrava::onPollResponse()
{
    INetworkReply* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr)
        return;
    const QByteArray body = reply->readAll();
    const bool replyFailed = reply->getErrorCode() != 0;
    reply->deleteLater();

    Outcome outcome = Outcome::AskAgain;
    QString status;
    qint32 activityId = 0;
    Json::Value root;
    const bool parsed = JsonReply::read(body, root);
    // A body that is not JSON keeps outcome at AskAgain and status empty, so it is handled as a
    // poll to retry.
    if (parsed)
        outcome = readStatus(root, status, activityId);

    if (outcome == Outcome::AskAgain)
    {
        // Only failed or unreadable replies add up; a readable "still processing" resets the
        // count, so the limit counts failures in a row.
        if (replyFailed || !parsed)
            ++mFailedPolls;
        else
            mFailedPolls = 0;
        if (mFailedPolls < MAX_FAILED_POLLS)
        {
            mPollTimer->start();
            return;
        }
        // Reaching the limit turns the retry into a failure, reported with whatever status was
        // read, which may be empty.
        outcome = Outcome::Failed;
    }

    // A parsed status that is neither processing, ready nor a duplicate ends the export at once,
    // without further polls.
    if (outcome == Outcome::Done)
        emit exportDone(activityLink(activityId));
    else
        emit exportError(ExportErrorType::StravaReply, QStringLiteral("Status error: %1").arg(status));
}

bool ExportRequestStrava::reportsReplyError(QNetworkReply::NetworkError error) const
{
    // Every network error except UnknownContentError is reported. That one is left to the finished
    // slots, which read the failed reply's body.
    return error != QNetworkReply::UnknownContentError;
}
