#pragma once

#include "Outbound/Web/WebExportRequest.h"

#include "TarrowCore/PreferenceData.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>

class IExporterConfig;
class INetworkAccessManager;
class QNetworkRequest;

namespace Workout
{
class WorkoutInfo;
}

// Logs the first sport segment in the user's MyFitnessPal diary as one cardio exercise with a
// single POST; the answer must hold the new entry's id.
class ExportRequestMyFitnessPal : public WebExportRequest
{
    Q_OBJECT
public:
    // The link reported on success: the diary lives on the service's web site.
    static const char* const WEB_SITE;

    // Nothing is sent before doExport. None of the pointers is owned; the activity, configuration
    // and network access must outlive the request.
    ExportRequestMyFitnessPal(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                              const IExporterConfig* config, INetworkAccessManager* network,
                              QObject* parent = nullptr);
    ~ExportRequestMyFitnessPal() override;

    void doExport() override;
    const char* getName() const override;

private slots:
    void onActivityUploaded();

private:
    void initRequest(QNetworkRequest& request, QString path) const;

    const Workout::WorkoutInfo* mWorkout;
};
