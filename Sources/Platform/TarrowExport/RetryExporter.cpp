/*
 * Schedules retry copies on the GUI thread and hands each due copy to a QueuedTarrowExporter on a
 * worker thread of its own. iPending maps each copy's path to its failure count and due time.
 * armTimer runs a single-shot timer to the earliest due time. onTimer picks the earliest copy that
 * is due, loads the preferences and device kept beside it, and queues onRetryExport on the worker.
 * iRunning holds the copy in flight, so only one retry runs at a time. onRetryDone either
 * reschedules that copy by the gaps or drops it.
 */
#include "TarrowExport/RetryExporter.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryCopy.h"
#include "TarrowExport/UploadGaps.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace
{
// A worker that is busy with an export gets this long to let go when the retry exporter goes.
constexpr unsigned long STOP_WAIT_MS = 10000;
}

RetryExporter::RetryExporter(const QString& aDir, const QList<int>& aGaps, QObject* aParent)
    : QObject(aParent), iDir(aDir), iGaps(aGaps), iTimer(new QTimer(this))
{
    iTimer->setSingleShot(true);
    connect(iTimer, &QTimer::timeout, this, &RetryExporter::onTimer);

    // The thread has no parent and frees itself through deleteLater once it has finished.
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("RetryExporter"));
    // The exporter is created without a parent, as moveToThread requires.
    iExporter = new QueuedTarrowExporter();
    iExporter->moveToThread(thread);
    // Direct: the destructor below waits for the thread, so the quit cannot wait for this thread.
    connect(iExporter, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Across threads this connection is queued, so onRetryDone always runs on this object's
    // thread.
    connect(iExporter, &QueuedTarrowExporter::retryDone, this, &RetryExporter::onRetryDone);
    thread->start();
}

RetryExporter::~RetryExporter()
{
    // iExporter is a QPointer and is null if the exporter has already been destroyed.
    if (iExporter == nullptr)
        return;
    QThread* thread = iExporter->thread();
    // Cut first, so that a retryDone emitted during shutdown cannot reach this object while it is
    // being destroyed.
    disconnect(iExporter, nullptr, this, nullptr);
    iExporter->deleteLater();
    // Its destruction quits the thread; an export in hand ends without a word.
    if (thread != nullptr && thread != QThread::currentThread())
        thread->wait(STOP_WAIT_MS);
}

const QString& RetryExporter::getDir() const { return iDir; }
const QList<int>& RetryExporter::getGaps() const { return iGaps; }
QStringList RetryExporter::getPendingCopies() const { return iPending.keys(); }

void RetryExporter::start(ConfigService* aConfigService)
{
    // iStarted is set first because armTimer does nothing until start. Copies failed before start
    // are only recorded until then.
    iStarted = true;
    if (aConfigService != nullptr && iExporter != nullptr)
    {
        // A still copy for the worker: the caller's service changes on this thread while the worker reads.
        ConfigService* snapshot = nullptr;
        aConfigService->createOrCloneTo(snapshot);
        // The snapshot belongs to the queued lambda: it is used and then deleted on the worker
        // thread.
        snapshot->moveToThread(iExporter->thread());
        QueuedTarrowExporter* exporter = iExporter;
        QMetaObject::invokeMethod(
            exporter,
            [exporter, snapshot] {
                exporter->onSetConfigService(SessionID(), snapshot);
                delete snapshot;
            },
            Qt::QueuedConnection);
    }
    const QStringList copies = RetryCopy::findAll(iDir);
    Logger::LogInformation("RetryExporter::start", QStringLiteral("%1 retry copies in %2").arg(copies.size()).arg(iDir));
    for (const QString& copy : copies)
    {
        // Copies already pending, e.g. from onExportFailed, keep their due time and failure count.
        // Newly found copies are due at once with zero failures.
        if (!iPending.contains(copy))
            schedule(copy, 0, 0);
    }
}

void RetryExporter::onExportFailed(const QString& aCopy, const FitnessDeviceInfo& aDevice,
                                   const PreferenceData& aPreferences)
{
    // The watch data is written even when no timed retry follows, so that a later start can still
    // export the copy.
    keepWatchData(ExportHelper::getRetryPreferencesName(aCopy), ExportHelper::getRetryDeviceInfoName(aCopy), aDevice,
                  aPreferences);
    // A negative gap means no timed retry, e.g. with an empty gap list. The copy stays on disk for
    // the next start.
    const int gap = UploadGaps::retryGap(iGaps, 0);
    if (gap < 0)
    {
        Logger::LogInformation("RetryExporter::onExportFailed", QStringLiteral("%1 waits for the next start").arg(aCopy));
        return;
    }
    schedule(aCopy, 0, gap);
}

void RetryExporter::onUpdatePreferenceData(const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences)
{
    const QString preferences = ExportHelper::getRetryPreferencesPathForWatch(iDir, aPreferences.watchName);
    // Tokens go to disk only for a watch that has copies waiting.
    if (!QFile::exists(preferences))
        return;
    keepWatchData(preferences, ExportHelper::getRetryDeviceInfoPathForWatch(iDir, aPreferences.watchName), aDevice,
                  aPreferences);
}

bool RetryExporter::keepWatchData(const QString& aPreferencesPath, const QString& aDevicePath,
                                  const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences)
{
    QString failure;
    bool kept = RetryCopy::writePrivate(aPreferencesPath, streamPreferenceData(aPreferences), &failure);
    // A device with an empty MUID leaves the device file as it was. A failed preferences write
    // skips the device write.
    if (kept && !aDevice.getMUID().empty())
        kept = RetryCopy::writePrivate(aDevicePath, QByteArray::fromStdString(aDevice.serialize()), &failure);
    if (!kept)
        Logger::LogError(0, "RetryExporter::keepWatchData", failure);
    return kept;
}

void RetryExporter::schedule(const QString& aCopy, int aFailures, qint64 aDelaySecs)
{
    // insert replaces an existing entry, so both its due time and its failure count are reset.
    iPending.insert(aCopy, Pending{aFailures, QDateTime::currentDateTimeUtc().addSecs(aDelaySecs)});
    armTimer();
}

void RetryExporter::armTimer()
{
    // One retry at a time; the next is armed when it has ended.
    if (!iStarted || !iRunning.isEmpty() || iPending.isEmpty())
        return;
    QDateTime first;
    for (const Pending& pending : iPending)
    {
        if (!first.isValid() || pending.due < first)
            first = pending.due;
    }
    // The delay is clamped to 0 up to 24 hours. An overdue copy fires on the next event-loop pass.
    // A copy due later than a day away makes onTimer find nothing due and re-arm, and the clamped
    // value always fits in an int.
    iTimer->start(static_cast<int>(std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(first), 0, 24 * 3600 * 1000)));
}

void RetryExporter::onTimer()
{
    if (!iRunning.isEmpty() || iExporter == nullptr)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString copy;
    for (auto it = iPending.cbegin(); it != iPending.cend(); ++it)
    {
        // Of the copies that are due, the earliest wins: with A due 5 s ago and B 10 s ago, B is
        // chosen. On a tie the copy first in key order stays.
        if (it->due <= now && (copy.isEmpty() || it->due < iPending.value(copy).due))
            copy = it.key();
    }
    if (copy.isEmpty())
    {
        armTimer();
        return;
    }

    QFile preferencesFile(ExportHelper::getRetryPreferencesName(copy));
    if (!QFile::exists(copy) || !preferencesFile.open(QIODevice::ReadOnly))
    {
        // Gone, or no preferences to export it with: it stays on disk for a later run.
        Logger::LogWarning("RetryExporter::onTimer", QStringLiteral("Cannot retry %1 now").arg(copy));
        // The copy is only dropped from this run's schedule; its files are left for the next start
        // to find.
        iPending.remove(copy);
        armTimer();
        return;
    }
    PreferenceData preferences;
    // The preferences are read again at each retry, so tokens saved by onUpdatePreferenceData take
    // effect.
    populatePreferenceData(preferences, preferencesFile.readAll());
    FitnessDeviceInfo device;
    QFile deviceFile(ExportHelper::getRetryDeviceInfoName(copy));
    // Without a device file, a default-constructed device is sent.
    if (deviceFile.open(QIODevice::ReadOnly))
        device.deserialize(deviceFile.readAll().toStdString());

    // iRunning is set before the queued call, so another timeout cannot start a second retry
    // meanwhile.
    iRunning = copy;
    Logger::LogInformation("RetryExporter::onTimer", QStringLiteral("Retry %1").arg(copy));
    // On the exporter's own thread.
    QueuedTarrowExporter* exporter = iExporter;
    // Everything is captured by value because the lambda runs later, on the worker thread.
    QMetaObject::invokeMethod(
        exporter, [exporter, copy, device, preferences] { exporter->onRetryExport(copy, device, preferences); },
        Qt::QueuedConnection);
}

void RetryExporter::onRetryDone(const QString& aCopy, bool aAllWorked)
{
    if (aCopy == iRunning)
        iRunning.clear();
    if (aAllWorked)
    {
        // A copy that worked leaves the schedule for good.
        iPending.remove(aCopy);
    }
    else if (iPending.contains(aCopy))
    {
        // The count comes from the entry, so each failure moves one step along the gaps. A
        // negative gap gives the copy up for this run, and a copy no longer pending is not
        // rescheduled.
        const int failures = iPending.value(aCopy).failures + 1;
        const int gap = UploadGaps::retryGap(iGaps, failures);
        if (gap < 0)
            iPending.remove(aCopy);
        else
            iPending.insert(aCopy, Pending{failures, QDateTime::currentDateTimeUtc().addSecs(gap)});
    }
    // The signal is emitted for every result, including one for a copy other than iRunning.
    emit retried(aCopy, aAllWorked);
    armTimer();
}
