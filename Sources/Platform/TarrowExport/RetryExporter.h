#pragma once

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class QTimer;
class QueuedTarrowExporter;

// Exports again, at the gaps, the activities whose web exports failed: the retry copies that the
// watches' exporters keep (RetryCopy), each only to the web services that failed, with the
// watch's preferences of the moment (so renewed tokens count). The exports run on a worker
// thread of its own, in a QueuedTarrowExporter; this object lives on the GUI thread.
//
// The gaps (see UploadGaps) count per copy: a copy waits the n-th gap after its n-th failed
// attempt; the copies found by start() are tried at once. With an empty list nothing is retried
// on a timer, only by start().
class RetryExporter : public QObject
{
    Q_OBJECT
public:
    // aDir: the retry folder (ExportHelper::getRetryDir with an empty watch name).
    RetryExporter(const QString& aDir, const QList<int>& aGaps, QObject* aParent);
    ~RetryExporter() override;

    const QString& getDir() const;
    const QList<int>& getGaps() const;
    // Copies known and not given up on in this run.
    QStringList getPendingCopies() const;

public slots:
    // Takes a copy of the configuration service for the retries and tries the copies on disk.
    void start(ConfigService* aConfigService);
    // From a watch's exporter: keeps the preferences and the device beside the copy (readable by
    // the user alone) and retries it after the first gap.
    void onExportFailed(const QString& aCopy, const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);
    // New preferences of a watch (its tokens may have changed): replaces those kept for the
    // watch's copies, when it has any. An empty device leaves the kept one.
    void onUpdatePreferenceData(const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);

signals:
    // After each retry of a copy.
    void retried(const QString& aCopy, bool aAllWorked);

private:
    struct Pending
    {
        int failures = 0;
        QDateTime due;
    };

    void schedule(const QString& aCopy, int aFailures, qint64 aDelaySecs);
    void armTimer();
    void onTimer();
    void onRetryDone(const QString& aCopy, bool aAllWorked);
    bool keepWatchData(const QString& aPreferencesPath, const QString& aDevicePath, const FitnessDeviceInfo& aDevice,
                       const PreferenceData& aPreferences);

    QString iDir;
    QList<int> iGaps;
    QPointer<QueuedTarrowExporter> iExporter;
    QMap<QString, Pending> iPending;
    QString iRunning;
    bool iStarted = false;
    QTimer* iTimer = nullptr;
};
