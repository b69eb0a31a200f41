#pragma once

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <map>

class ConfigService;
class IExportRequest;
class IExportRequestsFactory;
class IExporterConfig;
class INetworkAccessManager;

namespace Workout
{
class WorkoutInfo;
}

// Drives one activity file through the export road: parse (repairing a damaged file, or falling
// back to an unparsed activity), the anonymous upload of the raw file, the elevation step, then
// every export request that the watch's preferences enable. Reports only through signals; the
// last one for an activity is allExportsDone, emitted once. No exception leaves it.
class OutboundRequest : public QObject
{
    Q_OBJECT
public:
    // One row of the outcome.
    struct Result
    {
        QString name;   // the exporter's ExporterNames key, "DEM" for the elevation step
        QString result; // web link, file path, error text, or empty
        bool error = false;
    };
    using Results = QList<Result>;

    // The services are not owned and must outlive the driver.
    OutboundRequest(const ConfigService* configService, const IExporterConfig* config, INetworkAccessManager* network,
                    IExportRequestsFactory* requestsFactory, const QByteArray& activity, const QString& name,
                    const FitnessDeviceInfo& device, QObject* parent = nullptr);
    ~OutboundRequest() override;

    // Runs the road; once per driver.
    void startExport(const PreferenceData& preferences);
    // Parses on the first call and returns the same activity afterwards; may be null. The driver
    // keeps ownership.
    Workout::WorkoutInfo* getSmoothedWorkout();
    Workout::WorkoutInfo* createSmoothedWorkout(const PreferenceData& preferences);
    const PreferenceData& getPreferenceData() const;

signals:
    void anonymousUploadDone(QString result);
    void anonymousUploadError(QString result);
    void demError(int aErrorType, QString result);
    // Each request's name followed by ":"; empty when no request was made.
    void startingExports(QString names);
    void exportFatal(QString name, QString result);
    void exportProgress(QString name, QString progress);
    void exportError(QString name, int aErrorType, QString result);
    void exportDone(QString name, QString result);
    void allExportsDone(OutboundRequest::Results results);

private slots:
    void onDoneAnonymousUpload(QString aUrl);
    void onFailedAnonymousUpload(QString aError, QString aUrl);
    void onDoneDEM(Workout::WorkoutInfo* pWinfo);
    void onFailedDEM(int aErrorType, QString aErrorStr);
    void onExportProgress(QString progress);
    void onExportError(int aErrorType, QString result);
    void onExportDone(QString result);

private:
    struct Entry
    {
        IExportRequest* request = nullptr;
        bool finished = false;
        bool error = false;
        QString result;
    };

    Workout::WorkoutInfo* parse();
    // With none, the upload is skipped as if switched off: it could only fail.
    bool hasAnonymousUploadAddress() const;
    void startAnonymousUpload();
    void startDEM();
    void fanOut(Workout::WorkoutInfo* activity);
    void checkFinished();
    Entry* entryOf(QObject* sender);
    // The sender's entry marked finished with its result; null for an unknown sender or once
    // allExportsDone has gone out.
    Entry* finishEntryOf(QObject* sender, const QString& result);
    void progress(const QString& text);

    PreferenceData mPreferences;
    const ConfigService* mConfigService;
    const IExporterConfig* mConfig;
    INetworkAccessManager* mNetwork;
    QByteArray mActivity;
    QString mName;
    FitnessDeviceInfo mDevice;
    IExportRequestsFactory* mRequestsFactory;
    Workout::WorkoutInfo* mWorkout = nullptr;
    bool mParseTried = false;

    bool mDEMRan = false;
    bool mDEMPending = false;
    bool mDEMFailed = false;
    bool mAnonymousUploadSucceeded = false;
    bool mAnonymousUploadPending = false;
    bool mFinished = false;

    // Ordered by the requests' identities; the start announcement, the starts and the result
    // rows all follow this order.
    std::map<IExportRequest*, Entry> mRequests;
};

Q_DECLARE_METATYPE(OutboundRequest::Results)
