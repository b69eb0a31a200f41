/*
 * Builds one workout document from sport segment 0, sends it as an OAuth-signed JSON POST through
 * the shared OAuth manager, and turns the reply into a workout link. The isStridely flag picks the
 * tokens, time-out, extension data and error types, and the subclass's createWorkoutUrl makes the
 * link. doExport must run first: it wires requestReady to onWorkoutCreated and, when a time-out is
 * set, requestTimedout to onRequestTimedout. Texts taken from a reply are cleaned of the user's
 * token and secret before they go into an error.
 */
#include "Outbound/Web/ExportRequestStridelyOrMMF.h"

#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/MMFCreator.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowBase/Logger.h"

#include <json/json.h>

#include <QUrl>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
// Reads as null what the reply does not have, whatever its shape.
Json::Value member(const Json::Value& value, const char* name)
{
    // Checking the shape first means a reply whose parts are arrays, texts or numbers yields null
    // here rather than a jsoncpp error.
    return value.isObject() ? value.get(name, Json::Value()) : Json::Value();
}

Json::Value firstElement(const Json::Value& value)
{
    // Index 0 is read only from a non-empty array, so an empty "self" list yields null.
    return value.isArray() && !value.empty() ? value[0u] : Json::Value();
}

// The id as a text; numbers, arrays and objects are not texts.
std::string idText(const Json::Value& id)
{
    // A numeric id such as 123 throws here, and onWorkoutCreated reports it as invalid JSON; only
    // the text "123" goes on to be parsed as a number.
    switch (id.type())
    {
    case Json::nullValue: return std::string();
    case Json::stringValue: return id.asString();
    case Json::booleanValue: return id.asBool() ? "true" : "false";
    default: throw std::runtime_error("Value is not convertible to string");
    }
}

const QString HIDDEN = QStringLiteral("***");
}

const char* const ExportRequestStridelyOrMMF::WORKOUT_PATH = "v7.0/workout/";

ExportRequestStridelyOrMMF::ExportRequestStridelyOrMMF(bool stridely, const PreferenceData& preferences,
                                                       const Workout::WorkoutInfo& workout,
                                                       const IExporterConfig* config, IOAuthManager* oauthManager,
                                                       QObject* parent)
    : IExportRequest(parent)
    , isStridely(stridely)
    , mPreferences(preferences)
    , mWorkout(&workout)
    , mConfig(config)
    , mOAuthManager(oauthManager)
    , mOAuthRequest(new KQOAuthRequest())
{
}

ExportRequestStridelyOrMMF::~ExportRequestStridelyOrMMF()
{
    if (mOAuthManager != nullptr)
        disconnect(mOAuthManager.data(), nullptr, nullptr, nullptr);
    disconnect(mOAuthRequest, nullptr, nullptr, nullptr);
    mOAuthRequest->deleteLater();
}

// Error types for MapMyFitness are the Stridely ones shifted by MMFOffset, so a single Stridely
// constant serves both services.
int ExportRequestStridelyOrMMF::errorType(int stridelyType) const
{
    return isStridely ? stridelyType : stridelyType + ExportErrorType::MMFOffset;
}

// An empty secret is skipped, since replacing an empty text would scatter the mask all through the
// text. The percent-encoded form is masked too, because a signed request can carry the token in
// that form.
QString ExportRequestStridelyOrMMF::withoutSecrets(const QString& text) const
{
    const QString& token = isStridely ? mPreferences.stridelyToken : mPreferences.mmfToken;
    const QString& tokenSecret = isStridely ? mPreferences.stridelyTokenSecret : mPreferences.mmfTokenSecret;
    QString cleaned = text;
    for (const QString& secret : {tokenSecret, token})
    {
        if (secret.isEmpty())
            continue;
        cleaned.replace(secret, HIDDEN);
        cleaned.replace(QString::fromLatin1(KQOAuthRequest::percentEncode(secret)), HIDDEN);
    }
    return cleaned;
}

void ExportRequestStridelyOrMMF::doExport()
{
    const int bodyError = errorType(ExportErrorType::StridelyBody);
    try
    {
        // With no sport segments there is nothing to send, so the request ends at once with an
        // empty link.
        if (mWorkout->getSportCount() == 0)
        {
            emit exportDone(QString());
            return;
        }

        std::string document;
        MMFCreator creator(mPreferences.watchName.toUtf8().toStdString());
        creator.setExtensionData(isStridely);
        if (!creator.create(document, *mWorkout, 0))
        {
            emit exportError(bodyError, QStringLiteral("MMFCreator failed"));
            return;
        }
        // The manager is a guarded pointer and becomes null once its owner deletes it; the
        // document is built before this check.
        if (mOAuthManager == nullptr)
        {
            emit exportError(errorType(ExportErrorType::StridelyOAuth), QStringLiteral("No OAuth manager"));
            return;
        }

        // The base and WORKOUT_PATH are joined as plain text, so the configured base must end with
        // "/" for the path to land beneath it.
        const QUrl endpoint(mConfig->getStridelyOrMMFUrl() + QLatin1String(WORKOUT_PATH), QUrl::TolerantMode);
        // The one request object is reused on every doExport, so its earlier URL, method and data
        // are cleared first.
        mOAuthRequest->clearRequest();
        mOAuthRequest->initRequest(KQOAuthRequest::AuthorizedRequest, endpoint, mConfig->getServerTimeDiff());
        mOAuthRequest->setHttpMethod(KQOAuthRequest::POST);
        KeysAndTokens::initOAuthRequest(mOAuthRequest, mPreferences, isStridely, true);

        const int timeoutSecs = isStridely ? mConfig->getStridelyTimeoutSecs() : mConfig->getMMFTimeoutSecs();
        ExportHelper::applyNetworkTimeout(mConfig, *mOAuthRequest);
        // Dropping the request's earlier connections keeps a second doExport from connecting the
        // time-out twice; a time-out of 0 leaves no time-out slot connected.
        disconnect(mOAuthRequest, nullptr, nullptr, nullptr);
        if (timeoutSecs != 0)
        {
            mOAuthRequest->setTimeout(ExportHelper::timeoutMilliseconds(timeoutSecs));
            connect(mOAuthRequest, &KQOAuthRequest::requestTimedout, this,
                    &ExportRequestStridelyOrMMF::onRequestTimedout);
        }
        // Removing every earlier connection from the manager means one requestReady reaches
        // onWorkoutCreated only once.
        disconnect(mOAuthManager.data(), nullptr, nullptr, nullptr);
        disconnect(this, nullptr, mOAuthManager.data(), nullptr);

        // The services take Latin-1; what it cannot hold becomes '?'.
        mOAuthRequest->setRawData(QString::fromUtf8(document.data(), static_cast<int>(document.size())).toLatin1());
        mOAuthRequest->setContentType(QStringLiteral("application/json"));

        connect(mOAuthManager.data(), &IOAuthManager::requestReady, this, &ExportRequestStridelyOrMMF::onWorkoutCreated);
        emit exportProgress(QStringLiteral("Creating workout"));
        mOAuthManager->executeRequest(mOAuthRequest);
    }
    catch (const std::exception&)
    {
        emit exportError(bodyError, QStringLiteral("MMFCreator failed"));
    }
}

void ExportRequestStridelyOrMMF::onWorkoutCreated(QByteArray aReply)
{
    // The error texts reach the log: the reply goes into them cleaned, then cut short (a cut
    // through a token would hide it from the cleaning).
    const QString reply = Logger::Excerpt(withoutSecrets(QString::fromUtf8(aReply)));
    // Every failure below uses the body error type except a manager error, which is reported as an
    // OAuth error.
    const int replyError = errorType(ExportErrorType::StridelyBody);
    try
    {
        if (mOAuthManager != nullptr && mOAuthManager->lastError() != 0)
        {
            emit exportError(errorType(ExportErrorType::StridelyOAuth),
                             QStringLiteral("onWorkoutCreated %1: %2")
                                 .arg(withoutSecrets(ExportHelper::getErrorReport(mOAuthManager.data())), reply));
            return;
        }

        Json::Value root;
        if (!JsonReply::read(aReply, root))
        {
            emit exportError(replyError, QStringLiteral("onWorkoutCreated Failed to parse reply=%1").arg(reply));
            return;
        }

        // The id is read from "_links" → "self" → first element → "id". For
        // {"_links":{"self":[{"id":"123"}]}} the text is "123", workoutId becomes 123, and
        // exportDone gets createWorkoutUrl(123).
        const Json::Value id = member(firstElement(member(member(root, "_links"), "self")), "id");
        std::string text;
        try
        {
            text = idText(id);
        }
        catch (const std::runtime_error&)
        {
            emit exportError(replyError, QStringLiteral("onWorkoutCreated Invalid JSON. Reply=%1").arg(reply));
            return;
        }

        int workoutId = 0;
        try
        {
            workoutId = Util::fromText(text, 10);
        }
        catch (const std::domain_error&)
        {
            emit exportError(replyError, QStringLiteral("onWorkoutCreated No ID. Reply=%1").arg(reply));
            return;
        }
        // An id of 0 is treated as a failure, not as a workout.
        if (workoutId == 0)
        {
            emit exportError(replyError, QStringLiteral("onWorkoutCreated Failed get workout id. reply=%1").arg(reply));
            return;
        }
        emit exportDone(createWorkoutUrl(workoutId));
    }
    catch (const std::exception&)
    {
        emit exportError(replyError, QStringLiteral("onWorkoutCreated Invalid JSON. Reply=%1").arg(reply));
    }
}

// Connected only when a non-zero time-out was set in doExport.
void ExportRequestStridelyOrMMF::onRequestTimedout()
{
    emit exportError(errorType(ExportErrorType::StridelyTimeout), QStringLiteral("Request timedout"));
}
