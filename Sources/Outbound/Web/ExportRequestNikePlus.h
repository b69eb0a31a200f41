#pragma once

#include "Outbound/Web/WebExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QString>

class IExporterConfig;
class INetworkAccessManager;
class INetworkReply;
class QNetworkRequest;
class QTimer;

namespace Workout
{
class WorkoutInfo;
}

// Uploads the first sport segment to Nike+. Only one Nike+ upload runs at a time in the whole
// process: a request that finds the upload slot taken tries again after the recheck interval.
// The slot is held from the upload until its reply is handled or the response time-out.
class ExportRequestNikePlus : public WebExportRequest
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_RECHECK_MS = 10000;
    static constexpr int DEFAULT_RESPONSE_TIMEOUT_MS = 120000;

    ExportRequestNikePlus(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                          const IExporterConfig* config, INetworkAccessManager* network, QObject* parent = nullptr);
    // Releases the slot and ends the upload when it is still held.
    ~ExportRequestNikePlus() override;

    void doExport() override;
    const char* getName() const override;

    // For tests, which cannot wait for the service's real intervals; values below 1 keep the
    // defaults.
    void setTimings(int recheckMs, int responseTimeoutMs);

    // Where an uploaded activity is shown; the activity id follows.
    static const char* const ACTIVITY_LINK;

private slots:
    void recheckDoExport();
    void onActivityUploaded();
    void onTimeout();

private:
    void replyFailed() override;
    void initRequest(QNetworkRequest& request, QString path) const;
    void releaseSlot();
    void dropReply();

    const Workout::WorkoutInfo* mWorkout;
    QTimer* mResponseTimer;
    QTimer* mRecheckTimer;
    QPointer<INetworkReply> mReply;
    int mRecheckMs = DEFAULT_RECHECK_MS;
    int mResponseTimeoutMs = DEFAULT_RESPONSE_TIMEOUT_MS;
    bool mHoldsSlot = false;
};
