#pragma once

#include "Outbound/Web/WebExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>
#include <QtGlobal>

class IExporterConfig;
class INetworkAccessManager;
class INetworkReply;
class QNetworkRequest;
class QTimer;

namespace Workout
{
class WorkoutInfo;
}

// Uploads every sport segment to Strava as one TCX file, then asks for the upload's state until
// Strava has made an activity of it (or found it to duplicate one) and links to that activity.
class ExportRequestStrava : public WebExportRequest
{
    Q_OBJECT
public:
    // The web site that activity links start with.
    static const char* const WEB_SITE;
    static constexpr int POLL_INTERVAL_MS = 3000;
    // Status rounds in a row whose reply failed or was not JSON before the request gives up, so
    // that a server that keeps failing does not keep it polling for ever.
    static constexpr int MAX_FAILED_POLLS = 10;

    ExportRequestStrava(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                        const IExporterConfig* config, INetworkAccessManager* network, QObject* parent = nullptr);
    ~ExportRequestStrava() override;

    void doExport() override;
    const char* getName() const override;

    // Milliseconds between a status reply and the next status request.
    void setPollInterval(int milliseconds);
    int getPollInterval() const;

private slots:
    void onUploadResponse();
    void onSendPoll();
    void onPollResponse();

private:
    // A rejected upload comes with a client status and a JSON reason, which onUploadResponse
    // reports.
    bool reportsReplyError(QNetworkReply::NetworkError error) const override;
    void initRequest(QNetworkRequest& request, QString path) const;
    void connectReply(INetworkReply* reply, void (ExportRequestStrava::*finishedSlot)());
    QString activityLink(qint32 activityId) const;

    const Workout::WorkoutInfo& mWorkout;
    QTimer* mPollTimer;
    qint32 mUploadId = 0;
    int mFailedPolls = 0;
};
