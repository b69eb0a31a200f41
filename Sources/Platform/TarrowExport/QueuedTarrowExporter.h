#pragma once

#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Road/OutboundRequest.h"
#include "TarrowExport/ITarrowExporter.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ConfigService;
class ExportRequestsFactory;
class INetworkAccessManager;
class KQOAuthManagerFactory;
class OutboundRequestFactory;

// A watch's exporter: runs the export road (OutboundRequest) for the activities the watch window
// hands it, one at a time, on the thread the window moves it to, and is the export library's
// configuration (IExporterConfig): ExporterConfig's values plus the watch's server time
// difference, read on that thread only.
//
// Guarantees the callers rely on:
// - Every onExportWorkout ends in exactly one exportWorked or errorProcessingActivity, in the
//   order of the calls; an activity that could not be built (exportFatal) and any failed row of
//   the road count as failures. The last results are up to date before either signal.
// - A web export that failed is kept as a retry copy (RetryCopy) and reported by exportFailed
//   with the watch's device and preferences; when the elevation step failed every enabled
//   exporter goes in the copy. An activity that could not be built at all is kept in the watch's
//   "Unprocessed" folder: the watch no longer has it.
// - A failed export whose failures are not all in such a copy (a file exporter failed, or a copy
//   could not be written) is preceded by exportsLeftToDo with the exporters still to do: the
//   activity is safe nowhere else, so the caller must keep it.
// - setDeviceInfo, getLastResult and clearLastResults may be called from any thread.
// - Released in the middle of an export, it ends the export without another signal.
// Its network access, request factories and its copy of the watch's configuration service are
// made on its own thread when first needed, never in the constructor.
class QueuedTarrowExporter : public QObject, private ExporterConfig, public ITarrowExporter
{
    Q_OBJECT
public:
    explicit QueuedTarrowExporter(QObject* aParent = nullptr);
    ~QueuedTarrowExporter() override;

    // The exporter values of every exporter made afterwards (service addresses, switches,
    // time-outs); the desktop sets them at start. The configuration service's "anon_upload"
    // address, when it has one, replaces the anonymous-upload address.
    static void setExporterValues(const ExporterConfig::Values& aValues);
    static ExporterConfig::Values getExporterValues();

    // ITarrowExporter
    void setDeviceInfo(const FitnessDeviceInfo& aDevice) override;
    QString getLastResult(const QString& aExporterName) const override;
    void clearLastResults() override;

public slots:
    // Copies the watch's configuration service (the copy has a network access of its own). It
    // reads the service on the exporter's thread: the caller hands one that no other thread uses
    // or changes until this slot has run. The watch window hands a copy of its own, made when the
    // watch was configured, never the service it goes on using.
    void onSetConfigService(const SessionID& aID, const ConfigService* aConfigService);
    void onExportWorkout(const PreferenceData& aPreferences, const QByteArray& aActivity, const QString& aName);
    // Posts the bytes to the anonymous-upload address followed by the percent-encoded name.
    void onSendAnonymousData(const QString& aUploadName, const QByteArray& aContent);
    // For the retry exporter: exports a retry copy again to the exporters its list names; the
    // copy is removed when all of them worked, its list shortened otherwise.
    void onRetryExport(const QString& aCopy, const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);

signals:
    void exportWorked(const QString& aName);
    void errorProcessingActivity(const QString& aName, const QString& aResult);
    void exportsLeftToDo(const QStringList& aExporters);
    void exportFailed(const QString& aRetryCopy, const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);
    void retryDone(const QString& aCopy, bool aAllWorked);

private:
    struct Job
    {
        PreferenceData preferences;
        QByteArray activity;
        QString name;
        FitnessDeviceInfo device;
        QString retryCopy;      // set for a retry
        QStringList retryNames; // the exporters a retry is for
    };

    void ensureServices();
    void queue(const Job& aJob);
    void startNext();
    void onAllExportsDone(const OutboundRequest::Results& aResults);
    void finishExport(const OutboundRequest::Results& aResults, qint64 aStartUtc);
    void finishRetry(const OutboundRequest::Results& aResults);
    // False when the copy could not be written.
    bool keepUnprocessed();

    mutable QMutex iMutex; // guards the device and the last results
    FitnessDeviceInfo iDevice;
    QHash<QString, QString> iLastResults;

    INetworkAccessManager* iNetwork = nullptr;
    ConfigService* iConfigService = nullptr;
    std::unique_ptr<KQOAuthManagerFactory> iOAuthFactory;
    ExportRequestsFactory* iRequestsFactory = nullptr;
    OutboundRequestFactory* iOutboundFactory = nullptr;

    QList<Job> iQueue;
    Job iJob;
    OutboundRequest* iDriver = nullptr;
    bool iFatal = false;
    bool iStartQueued = false;
};
