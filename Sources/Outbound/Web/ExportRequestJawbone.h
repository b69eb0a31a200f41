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

// Records the first sport segment as a Jawbone workout: one POST whose query carries the
// workout, then a fixed link to the web application once the reply names the user and workout.
class ExportRequestJawbone : public WebExportRequest
{
    Q_OBJECT
public:
    ExportRequestJawbone(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                         const IExporterConfig* config, INetworkAccessManager* network, QObject* parent = nullptr);
    ~ExportRequestJawbone() override;

    void doExport() override;
    const char* getName() const override;

    // Where a recorded workout is shown.
    static const char* const WEB_APP_LINK;

private slots:
    void onActivityUploaded();

private:
    void initRequest(QNetworkRequest& request, QString path) const;

    const Workout::WorkoutInfo& mWorkout;
};
