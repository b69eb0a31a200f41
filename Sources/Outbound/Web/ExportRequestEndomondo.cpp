/*
 * Exports the first sport segment to Endomondo over OAuth. doExport builds the document with
 * EndomondoCreator and parses it back into mDocument. sendUploadRequest then POSTs it in pieces of
 * at most MAX_POINTS_TO_SEND points, and each reply reaches onWorkoutCreated through the manager's
 * requestReady signal, which sends the next piece until none remain. The first reply gives the
 * service's workout number; a failure or timeout after that issues a DELETE for the partial
 * workout.
 */
#include "Outbound/Web/ExportRequestEndomondo.h"

#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/EndomondoCreator.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowBase/Logger.h"

#include <QUrl>

#include <exception>
#include <memory>
#include <string>

const int ExportRequestEndomondo::MAX_POINTS_TO_SEND = 3600;
const char* const ExportRequestEndomondo::WORKOUT_PATH = "workouts/";
const char* const ExportRequestEndomondo::WEB_SITE = "https://www.endomondo.com";

ExportRequestEndomondo::ExportRequestEndomondo(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                               const IExporterConfig* config, IOAuthManager* oauthManager,
                                               QObject* parent)
    : IExportRequest(parent),
      mPreferences(preferences),
      mWorkout(workout),
      mConfig(config),
      mOAuthManager(oauthManager),
      mRequest(new KQOAuthRequest())
{
}

ExportRequestEndomondo::~ExportRequestEndomondo()
{
    // Cuts the connections in both directions so the manager can no longer call into this object
    // once it is destroyed.
    if (mOAuthManager != nullptr)
    {
        disconnect(mOAuthManager, nullptr, this, nullptr);
        disconnect(this, nullptr, mOAuthManager, nullptr);
    }
    mRequest->disconnect();
    mRequest->deleteLater();
}

const char* ExportRequestEndomondo::getName() const { return ExporterNames::Endomondo(); }

void ExportRequestEndomondo::doExport()
{
    if (mWorkout.getSportCount() == 0)
    {
        // A workout without sports counts as done, with an empty link.
        emit exportDone(QString());
        return;
    }
    if (mOAuthManager == nullptr || mConfig == nullptr)
    {
        emit exportError(ExportErrorType::EndomondoOAuth, QStringLiteral("onWorkoutCreated No OAuth manager"));
        return;
    }

    std::string text;
    bool created = false;
    try
    {
        EndomondoCreator creator(mPreferences.endomondoDeviceId.toStdString());
        // Only segment 0 is sent; an exception from the creator is treated like a failed creation.
        created = creator.create(text, 0, mWorkout);
    }
    catch (const std::exception&)
    {
        created = false;
    }
    if (!created)
    {
        emit exportError(ExportErrorType::EndomondoBody, QStringLiteral("EndomondoCreator failed"));
        return;
    }

    Util::DateTime now;
    now.setNow();
    // For example, device id abc, start 1500000000 and now 1500003600 give
    // abc-1500000000-1500003600; the now part gives exports of the same workout at different
    // seconds different ids.
    mClientWorkoutId = mPreferences.endomondoDeviceId + QLatin1Char('-')
                       + QString::number(mWorkout.getStartTime(0).getSeconds()) + QLatin1Char('-')
                       + QString::number(now.getSeconds());

    mDocument = Json::Value();
    // The text is parsed back so that sendUploadRequest can copy its members and slice points out
    // of it.
    if (!JsonReply::read(text.data(), text.data() + text.size(), mDocument))
    {
        emit exportError(ExportErrorType::EndomondoInvalidOutput, QStringLiteral("EndomondoCreator invalid output"));
        return;
    }
    mNextPoint = 0;
    mWorkoutNumber = 0;
    mDeleting = false;
    sendUploadRequest();
}

void ExportRequestEndomondo::initOAuthRequest(const QString& path)
{
    mRequest->clearRequest();
    // clearRequest drops the previous step's data, so every step starts from a fresh POST that
    // callers may then change, as deleteWorkout does.
    mRequest->initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(mConfig->getEndomondoUrl() + path),
                          mConfig->getServerTimeDiff());
    mRequest->setHttpMethod(KQOAuthRequest::POST);
    KeysAndTokens::initOAuthRequestEndomondo(mRequest, mPreferences);
    ExportHelper::applyNetworkTimeout(mConfig, *mRequest);

    // Drops the previous step's timeout connection, so at most one onRequestTimedout connection
    // exists.
    mRequest->disconnect();
    const int seconds = mConfig->getEndomondoTimeoutSecs();
    if (seconds > 0)
    {
        mRequest->setTimeout(ExportHelper::timeoutMilliseconds(seconds));
        connect(mRequest, &KQOAuthRequest::requestTimedout, this, &ExportRequestEndomondo::onRequestTimedout);
    }

    // Only what the current step connects may hear the manager.
    disconnect(mOAuthManager, nullptr, this, nullptr);
    // After this, sendUploadRequest connects requestReady anew; deleteWorkout connects nothing, so
    // the DELETE's reply reaches no handler here.
    disconnect(this, nullptr, mOAuthManager, nullptr);
}

void ExportRequestEndomondo::sendUploadRequest()
{
    emit exportProgress(QStringLiteral("sendUploadRequest DWID %1").arg(mClientWorkoutId));
    // The device id comes from the watch: it stays one path element whatever it holds.
    initOAuthRequest(QLatin1String(WORKOUT_PATH) + QString::fromLatin1(QUrl::toPercentEncoding(mClientWorkoutId)));
    mMore = false;

    Json::Value piece(Json::objectValue);
    // Every piece repeats all top-level members other than points.
    for (const std::string& name : mDocument.getMemberNames())
    {
        if (name != "points")
        {
            piece[name] = mDocument[name];
            continue;
        }
        const Json::Value& points = mDocument[name];
        const quint32 count = points.size();
        // The sum is 64-bit, so adding the limit to the index cannot overflow. With 8000 points,
        // pieces 0..3599 and 3600..7199 set mMore and 7200..7999 does not; with exactly 7200
        // points, the second piece ends it.
        quint64 end = static_cast<quint64>(mNextPoint) + static_cast<quint64>(MAX_POINTS_TO_SEND);
        if (end < count)
            mMore = true;
        else
            end = count;
        emit exportProgress(QStringLiteral("Copy %1...%2 of %3")
                                .arg(QString::number(mNextPoint), QString::number(end - 1), QString::number(count)));
        Json::Value& sent = piece[name];
        sent = Json::Value(Json::arrayValue);
        // mNextPoint advances as points are copied, so the next call starts where this one
        // stopped.
        for (; mNextPoint < end; ++mNextPoint)
            sent.append(points[mNextPoint]);
    }

    JsonText::FastWriter writer;
    writer.setDefaultPrecision(7);
    mRequest->setRawData(QByteArray::fromStdString(writer.write(piece)));
    mRequest->setContentType(QStringLiteral("application/json"));

    // This is connected after initOAuthRequest cleared the manager's connections, so each reply
    // calls onWorkoutCreated once.
    connect(mOAuthManager, &IOAuthManager::requestReady, this, &ExportRequestEndomondo::onWorkoutCreated);
    emit exportProgress(QStringLiteral("Send Request (nextPoint: %1 more: %2): %3")
                            .arg(QString::number(mNextPoint), QString::number(mMore ? 1 : 0),
                                 mRequest->requestEndpoint().toString()));
    mOAuthManager->executeRequest(mRequest);
}

void ExportRequestEndomondo::onWorkoutCreated(QByteArray aReply)
{
    // The error texts reach the log: the reply goes into them cut short.
    const QString replyText = Logger::Excerpt(aReply);
    try
    {
        // A failed piece removes the partial workout if the service has already named one;
        // otherwise there is nothing to delete, only the handler to detach.
        if (mOAuthManager->lastError() != 0)
        {
            if (mWorkoutNumber != 0)
                deleteWorkout();
            else
                disconnect(mOAuthManager, nullptr, this, nullptr);
            emit exportError(ExportErrorType::EndomondoOAuth,
                             QStringLiteral("onWorkoutCreated %1: %2")
                                 .arg(ExportHelper::getErrorReport(mOAuthManager), replyText));
            return;
        }

        // Only the first reply is parsed for the id; while it stays 0 (an absent or null id),
        // every later reply is parsed again.
        if (mWorkoutNumber == 0)
        {
            Json::Value root;
            if (!JsonReply::read(aReply, root))
            {
                disconnect(mOAuthManager, nullptr, this, nullptr);
                emit exportError(ExportErrorType::EndomondoReply,
                                 QStringLiteral("onWorkoutCreated Failed to parse reply=%1").arg(replyText));
                return;
            }
            const Json::Value id = root.isObject() ? root.get("id", Json::Value()) : Json::Value();
            // Accepted only when the reply is an object whose id is absent, null or a non-boolean
            // number; anything else is an invalid reply.
            if (!root.isObject() || !(id.isNull() || id.isNumeric()) || id.isBool())
            {
                disconnect(mOAuthManager, nullptr, this, nullptr);
                emit exportError(ExportErrorType::EndomondoReply,
                                 QStringLiteral("onWorkoutCreated Invalid JSON. Reply=%1").arg(replyText));
                return;
            }
            // Throws for a number outside 64 bits: reported below as invalid JSON.
            mWorkoutNumber = id.isNull() ? 0 : static_cast<qint64>(id.asInt64());
        }

        if (mMore)
        {
            sendUploadRequest();
            return;
        }
        disconnect(mOAuthManager, nullptr, this, nullptr);
        // Reaching the end without ever getting an id reports an error, even though no piece
        // failed.
        if (mWorkoutNumber == 0)
        {
            // A link to workout 0 would open nobody's workout: say what went wrong instead.
            emit exportError(ExportErrorType::EndomondoReply,
                             QStringLiteral("onWorkoutCreated No workout number came back. Reply=%1").arg(replyText));
            return;
        }
        // The link is the site address followed by /workouts/ and the service's number, so number
        // 123 ends in /workouts/123.
        emit exportDone(QLatin1String(WEB_SITE) + QStringLiteral("/workouts/") + QString::number(mWorkoutNumber));
    }
    catch (const std::exception&)
    {
        // Any JSON exception, such as an out-of-range id, ends the run; no DELETE is attempted
        // here.
        disconnect(mOAuthManager, nullptr, this, nullptr);
        emit exportError(ExportErrorType::EndomondoReply,
                         QStringLiteral("onWorkoutCreated Invalid JSON. Reply=%1").arg(replyText));
    }
}

void ExportRequestEndomondo::deleteWorkout()
{
    mDeleting = true;
    // The path uses the service's workout number, not the client id used for the uploads.
    initOAuthRequest(QLatin1String(WORKOUT_PATH) + QString::number(mWorkoutNumber));
    mRequest->setHttpMethod(KQOAuthRequest::DELETE);
    emit exportProgress(QStringLiteral("Deleting partial workout %1").arg(QString::number(mWorkoutNumber)));
    mOAuthManager->executeRequest(mRequest);
}

void ExportRequestEndomondo::onRequestTimedout()
{
    // A deletion that times out has nothing left to clean up, and the error was already told.
    if (mDeleting)
        return;
    try
    {
        if (mWorkoutNumber != 0)
            deleteWorkout();
        else
            disconnect(mOAuthManager, nullptr, this, nullptr);
    }
    catch (const std::exception&)
    {
        // Reported below all the same.
    }
    // Reached on every timeout outside a deletion, whether or not the cleanup threw.
    emit exportError(ExportErrorType::EndomondoTimeout, QStringLiteral("Request timedout"));
}
