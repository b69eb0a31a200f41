#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "Outbound/OAuth/IOAuthManager.h"

#include "TarrowCore/PreferenceData.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class IExporterConfig;
class KQOAuthRequest;

namespace Workout
{
class WorkoutInfo;
}

// The upload shared by the maker's service and MapMyFitness: one OAuth 1.0a signed POST of the
// workout document of sport segment 0 to "v7.0/workout/" under the configured API base. The flag
// chooses the keys and tokens, the time-out, the extension data, the error types and the link.
// Each reply and each time-out ends in one exportDone or exportError.
class ExportRequestStridelyOrMMF : public IExportRequest
{
    Q_OBJECT
public:
    // Stores its arguments and makes its OAuth request; nothing is sent before doExport. The
    // activity, configuration and manager are not owned and must outlive the request.
    ExportRequestStridelyOrMMF(bool isStridely, const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                               const IExporterConfig* config, IOAuthManager* oauthManager, QObject* parent = nullptr);
    ~ExportRequestStridelyOrMMF() override;

    void doExport() override;

    static const char* const WORKOUT_PATH;

protected:
    // The web page of the workout with this id.
    virtual QString createWorkoutUrl(long id) = 0;

    const IExporterConfig* config() const { return mConfig; }

private slots:
    void onWorkoutCreated(QByteArray aReply);
    void onRequestTimedout();

private:
    int errorType(int stridelyType) const;
    // The text with the user's token and token secret blotted out, should a server echo them.
    QString withoutSecrets(const QString& text) const;

    bool isStridely;
    PreferenceData mPreferences;
    const Workout::WorkoutInfo* mWorkout;
    const IExporterConfig* mConfig;
    // Normally the request's child; guarded should its owner release it first.
    QPointer<IOAuthManager> mOAuthManager;
    KQOAuthRequest* mOAuthRequest;
};
