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

// Uploads an activity to the Taiwanese partner service as gzip-compressed TCX in a JSON body,
// with the user's bearer token, and reports a link into the partner's web portal. The reply's
// wait is bounded by the network layer's transfer time-out.
class ExportRequestTaiwanStridely : public WebExportRequest
{
    Q_OBJECT
public:
    ExportRequestTaiwanStridely(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                const IExporterConfig* config, INetworkAccessManager* network, QObject* parent);
    ~ExportRequestTaiwanStridely() override;

    void doExport() override;
    const char* getName() const override;

    // Web sites of the partner's portal that the reported link points into.
    static const char* const PRODUCTION_WEB_SITE;
    static const char* const TEST_WEB_SITE;

private slots:
    void onActivityUploaded();

private:
    void initRequest(QNetworkRequest& request, QString path) const;

    const Workout::WorkoutInfo* mActivity;
};
