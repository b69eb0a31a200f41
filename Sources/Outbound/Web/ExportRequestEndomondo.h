#pragma once

#include "Outbound/Road/IExportRequest.h"

#include "TarrowCore/PreferenceData.h"

#include <json/json.h>

#include <QByteArray>
#include <QString>

class IExporterConfig;
class IOAuthManager;
class KQOAuthRequest;

namespace Workout
{
class WorkoutInfo;
}

// Uploads the first sport segment to Endomondo with OAuth 1.0a signed requests. The workout goes
// in pieces of at most MAX_POINTS_TO_SEND points, one after another to the same address, each
// repeating every member of the document but the points; the service's workout number comes
// with a reply and makes the link. A failure after the workout exists deletes it (once).
class ExportRequestEndomondo : public IExportRequest
{
    Q_OBJECT
public:
    static const int MAX_POINTS_TO_SEND;
    // Where the workouts live, below the configured API base and on the web site.
    static const char* const WORKOUT_PATH;
    static const char* const WEB_SITE;

    // Nothing is sent before doExport. The activity, configuration and OAuth manager are not
    // owned and must outlive the request.
    ExportRequestEndomondo(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                           const IExporterConfig* config, IOAuthManager* oauthManager, QObject* parent = nullptr);
    ~ExportRequestEndomondo() override;

    void doExport() override;
    const char* getName() const override;

private slots:
    void onWorkoutCreated(QByteArray aReply);
    void onRequestTimedout();

private:
    void initOAuthRequest(const QString& path);
    void sendUploadRequest();
    void deleteWorkout();

    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mWorkout;
    const IExporterConfig* mConfig;
    IOAuthManager* mOAuthManager;
    KQOAuthRequest* mRequest;
    QString mClientWorkoutId;
    Json::Value mDocument;
    quint32 mNextPoint = 0;
    bool mMore = false;
    // As the service gives it: a cut to fewer bits would name another workout.
    qint64 mWorkoutNumber = 0;
    // The deletion is sent once; its time-out and reply end nothing more.
    bool mDeleting = false;
};
