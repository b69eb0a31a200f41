/*
 * Runs exports one at a time. onExportWorkout and onRetryExport turn their input into a Job, and
 * queue appends it. startNext is posted through the event loop, so a job starts only once the
 * calling slot has returned. startNext builds an OutboundRequest driver from the factories made on
 * first use, then waits for allExportsDone. onAllExportsDone stores the successful results, drops
 * the driver and passes the job to finishExport (a new activity) or finishRetry (a retry copy),
 * then posts the next start. A non-null iDriver marks an export in hand, and iStartQueued keeps at
 * most one start posted. The exporter values are shared by every instance behind their own mutex;
 * iMutex guards only the device and the last results.
 */
#include "TarrowExport/QueuedTarrowExporter.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExportRequestsFactory.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/Road/OutboundRequestFactory.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowExport/ExportNetworkAccess.h"
#include "TarrowExport/RetryCopy.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkReply.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QUrl>

#include <exception>

namespace
{
// Exporter values shared by every instance. The function-local static in sharedValues is made on
// first use, so its mutex exists before any caller can lock it.
struct SharedValues
{
    QMutex mutex;
    ExporterConfig::Values values;
};

SharedValues& sharedValues()
{
    static SharedValues shared;
    return shared;
}

const char* const ROAD = "Outbound";
const char* const FAILED_TO_PARSE = "Failed to parse workout";
}

// The ExporterConfig base is built from the shared values as they stand when this instance is
// made.
QueuedTarrowExporter::QueuedTarrowExporter(QObject* aParent) : QObject(aParent), ExporterConfig(getExporterValues())
{
    // Registration lets these types travel through queued connections between threads, which the
    // slots taking a SessionID, FitnessDeviceInfo, PreferenceData or service pointer need.
    qRegisterMetaType<SessionID>("SessionID");
    qRegisterMetaType<FitnessDeviceInfo>("FitnessDeviceInfo");
    qRegisterMetaType<PreferenceData>("PreferenceData");
    qRegisterMetaType<const ConfigService*>("const ConfigService*");
}

QueuedTarrowExporter::~QueuedTarrowExporter()
{
    // Ends the export in hand without a word: nothing of it may reach the window any more.
    if (iDriver != nullptr)
    {
        // Disconnecting before the delete keeps any signal the driver sends while it is destroyed,
        // allExportsDone among them, from reaching this half-destroyed exporter.
        disconnect(iDriver, nullptr, this, nullptr);
        delete iDriver;
        iDriver = nullptr;
    }
}

void QueuedTarrowExporter::setExporterValues(const ExporterConfig::Values& aValues)
{
    QMutexLocker lock(&sharedValues().mutex);
    sharedValues().values = aValues;
}

ExporterConfig::Values QueuedTarrowExporter::getExporterValues()
{
    QMutexLocker lock(&sharedValues().mutex);
    return sharedValues().values;
}

void QueuedTarrowExporter::setDeviceInfo(const FitnessDeviceInfo& aDevice)
{
    QMutexLocker lock(&iMutex);
    iDevice = aDevice;
}

QString QueuedTarrowExporter::getLastResult(const QString& aExporterName) const
{
    QMutexLocker lock(&iMutex);
    return iLastResults.value(aExporterName);
}

void QueuedTarrowExporter::clearLastResults()
{
    QMutexLocker lock(&iMutex);
    iLastResults.clear();
}

// The first call makes every service, and afterwards a non-null iNetwork stands for all of them.
// The order is needed because the configuration service takes the network access, the OAuth
// factory takes the configuration service, and the two request factories take the ones before
// them.
void QueuedTarrowExporter::ensureServices()
{
    if (iNetwork != nullptr)
        return;
    // Here, on the exporter's own thread: network objects belong to the thread that made them.
    iNetwork = new ExportNetworkAccess(this);
    iConfigService = new ConfigService(iNetwork, this);
    iOAuthFactory = std::make_unique<KQOAuthManagerFactory>(iConfigService);
    iRequestsFactory = new ExportRequestsFactory(this, iNetwork, iOAuthFactory.get(), this);
    iOutboundFactory = new OutboundRequestFactory(iConfigService, this, iNetwork, iRequestsFactory, this);
}

void QueuedTarrowExporter::onSetConfigService(const SessionID& /*aID*/, const ConfigService* aConfigService)
{
    try
    {
        // Services are made even when no service is handed over, so later exports still find the
        // factories.
        ensureServices();
        if (aConfigService == nullptr)
            return;
        // The copy keeps our own network access: the window's may not be used from this thread.
        aConfigService->createOrCloneTo(iConfigService);
        // The server time difference and the service's anonymous-upload address overwrite this
        // instance's values. An empty address keeps the one that setExporterValues set. setValues
        // comes last, so an exception thrown before it leaves the values unchanged.
        ExporterConfig::Values values = getValues();
        values.serverTimeDiff = iConfigService->getServerTimeDiff();
        const QString anonymous = iConfigService->getServiceUrl(QLatin1String(CSKey::anon_upload));
        if (!anonymous.isEmpty())
            values.anonymousUploadUrl = anonymous;
        setValues(values);
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, "QueuedTarrowExporter::onSetConfigService", QString::fromLocal8Bit(e.what()));
    }
}

void QueuedTarrowExporter::onExportWorkout(const PreferenceData& aPreferences, const QByteArray& aActivity,
                                           const QString& aName)
{
    Job job;
    job.preferences = aPreferences;
    job.activity = aActivity;
    job.name = aName;
    {
        QMutexLocker lock(&iMutex);
        // The device is read under the mutex because setDeviceInfo may run on another thread. Each
        // job keeps the device as it was when queued.
        job.device = iDevice;
    }
    queue(job);
}

void QueuedTarrowExporter::onRetryExport(const QString& aCopy, const FitnessDeviceInfo& aDevice,
                                         const PreferenceData& aPreferences)
{
    Job job;
    job.device = aDevice;
    job.retryCopy = aCopy;
    // A copy that cannot be read is answered at once with retryDone(false) and never reaches the
    // queue.
    if (!RetryCopy::read(aCopy, job.activity, job.retryNames))
    {
        Logger::LogWarning("QueuedTarrowExporter::onRetryExport", QStringLiteral("Cannot read %1").arg(aCopy));
        emit retryDone(aCopy, false);
        return;
    }
    // A copy without its list: every web service of the watch.
    if (job.retryNames.isEmpty())
    {
        // Example: a copy with no list, and enabled exporters of which two pass isWebExporter and
        // one does not, is retried for those two only.
        for (const char* name : ExportRequestsFactory::enabledExporters(aPreferences))
        {
            if (RetryCopy::isWebExporter(QLatin1String(name)))
                job.retryNames.append(QLatin1String(name));
        }
    }
    job.preferences = aPreferences;
    RetryCopy::restrictTo(job.preferences, job.retryNames);
    queue(job);
}

// Posting rather than calling startNext means a job queued from inside a slot starts on a later
// event-loop pass. iStartQueued stops several jobs queued before that pass from posting several
// starts.
void QueuedTarrowExporter::queue(const Job& aJob)
{
    iQueue.append(aJob);
    if (iDriver == nullptr && !iStartQueued)
    {
        iStartQueued = true;
        QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

void QueuedTarrowExporter::startNext()
{
    // Cleared first so that onAllExportsDone or queue can post the next start once this one is
    // over.
    iStartQueued = false;
    if (iDriver != nullptr || iQueue.isEmpty())
        return;
    try
    {
        ensureServices();
        iJob = iQueue.takeFirst();
        iFatal = false;
        Logger::LogInformation("QueuedTarrowExporter::startNext",
                               QStringLiteral("%1 (%2 bytes, %3 waiting)%4")
                                   .arg(iJob.name, QString::number(iJob.activity.size()), QString::number(iQueue.size()),
                                        iJob.retryCopy.isEmpty() ? QString() : QStringLiteral(" retry ") + iJob.retryCopy));
        iDriver = iOutboundFactory->create(iJob.activity, iJob.name, iJob.device, this);
        // exportFatal only sets iFatal. finishExport reads it later and treats the activity as one
        // that could not be built.
        connect(iDriver, &OutboundRequest::exportFatal, this, [this](const QString& aName, const QString& aResult) {
            iFatal = true;
            Logger::LogWarning("QueuedTarrowExporter::exportFatal", aName + QStringLiteral(": ") + aResult);
        });
        connect(iDriver, &OutboundRequest::exportProgress, this, [](const QString& aName, const QString& aText) {
            Logger::LogTrace("QueuedTarrowExporter::exportProgress", aName + QStringLiteral(": ") + aText);
        });
        connect(iDriver, &OutboundRequest::exportError, this, [](const QString& aName, int aType, const QString& aText) {
            Logger::LogWarning("QueuedTarrowExporter::exportError",
                               QStringLiteral("%1 (%2): %3").arg(aName, QString::number(aType), aText));
        });
        // allExportsDone is the only signal that ends a job and starts the next.
        connect(iDriver, &OutboundRequest::allExportsDone, this, &QueuedTarrowExporter::onAllExportsDone);
        iDriver->startExport(iJob.preferences);
    }
    catch (const std::exception& e)
    {
        // The road itself catches what the activity model throws; this is only a last guard.
        Logger::LogError(0, "QueuedTarrowExporter::startNext", QString::fromLocal8Bit(e.what()));
        // Without a driver no export began, so there is nothing to finish. With one, the job ends
        // as fatal with no result rows, which sends finishExport into its fatal branch.
        if (iDriver == nullptr)
            return;
        iFatal = true;
        onAllExportsDone(OutboundRequest::Results());
    }
}

void QueuedTarrowExporter::onAllExportsDone(const OutboundRequest::Results& aResults)
{
    // A second allExportsDone for the same job finds iDriver null and does nothing.
    if (iDriver == nullptr)
        return;
    {
        QMutexLocker lock(&iMutex);
        for (const OutboundRequest::Result& row : aResults)
        {
            // Only successful, non-empty results replace stored ones, so a failure leaves that
            // exporter's previous result in place. They are stored before finishExport or
            // finishRetry emits, so receivers already see them through getLastResult.
            if (!row.error && !row.result.isEmpty())
                iLastResults.insert(row.name, row.result);
        }
    }
    // Defaults to the current time. When the smoothed workout has a sport, the first one's start
    // time is used instead, and either value goes to RetryCopy::pathFor.
    qint64 start = QDateTime::currentSecsSinceEpoch();
    try
    {
        const Workout::WorkoutInfo* activity = iDriver->getSmoothedWorkout();
        if (activity != nullptr && activity->getSportCount() > 0)
            start = activity->getStartTime(0).getSeconds();
    }
    catch (const std::exception&)
    {
        // The export time names the copy instead.
    }
    // This method runs from the driver's own signal, so the driver is detached and deleted later
    // rather than destroyed while it is still emitting.
    OutboundRequest* driver = iDriver;
    iDriver = nullptr;
    disconnect(driver, nullptr, this, nullptr);
    driver->deleteLater();

    if (iJob.retryCopy.isEmpty())
        finishExport(aResults, start);
    else
        finishRetry(aResults);
    // Reset so the finished job's activity bytes are not held until the next job ends.
    iJob = Job();

    if (!iQueue.isEmpty() && !iStartQueued)
    {
        iStartQueued = true;
        QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

// Each failed row is sorted. The first failure names the errorProcessingActivity report, and a
// failed DEM row means no exporter ran. Exporters accepted by RetryCopy::isWebExporter go into the
// retry copy, and file exporters go into leftToDo. Example: web exporter A fails, file exporter B
// fails and C works. retryNames is [A] and leftToDo is [B], so a copy for A is written, then
// exportsLeftToDo([B]) and errorProcessingActivity(A, its text) follow. A failed row of any other
// kind only counts as the failure.
void QueuedTarrowExporter::finishExport(const OutboundRequest::Results& aResults, qint64 aStartUtc)
{
    QString failedName;
    QString failedText;
    QStringList retryNames;
    // Failed exporters that no copy of ours will do again: the window keeps the activity for them.
    QStringList leftToDo;
    bool demFailed = false;
    for (const OutboundRequest::Result& row : aResults)
    {
        if (!row.error)
            continue;
        if (failedName.isEmpty())
        {
            failedName = row.name;
            failedText = row.result;
        }
        if (row.name == QLatin1String(ExporterNames::DEM()))
            demFailed = true;
        else if (RetryCopy::isWebExporter(row.name))
            retryNames.append(row.name);
        else if (ExportHelper::isFileExporter(row.name))
            leftToDo.append(row.name);
    }
    QStringList allEnabled;
    for (const char* name : ExportRequestsFactory::enabledExporters(iJob.preferences))
        allEnabled.append(QLatin1String(name));
    // After a DEM failure, the copy holds every enabled exporter, file exporters included, so
    // nothing is reported left to do for the window.
    if (demFailed)
    {
        // No exporter ran: all of them are still to do, and the copy holds them all.
        retryNames = allEnabled;
        leftToDo.clear();
    }

    if (!retryNames.isEmpty())
    {
        const QString copy = RetryCopy::pathFor(iJob.preferences, aStartUtc, iJob.activity);
        QString failure;
        if (RetryCopy::write(copy, iJob.activity, retryNames, &failure))
        {
            Logger::LogInformation("QueuedTarrowExporter::finishExport",
                                   QStringLiteral("Kept %1 for %2").arg(copy, retryNames.join(QLatin1Char(','))));
            emit exportFailed(copy, iJob.device, iJob.preferences);
        }
        else
        {
            // When the copy cannot be written, its exporters join leftToDo without duplicates, so
            // the caller keeps the activity for them.
            Logger::LogError(0, "QueuedTarrowExporter::finishExport", failure);
            for (const QString& name : qAsConst(retryNames))
            {
                if (!leftToDo.contains(name))
                    leftToDo.append(name);
            }
        }
    }

    // A fatal job outranks every row. If the activity was saved to the Unprocessed folder, nothing
    // is reported left to do; if that save failed, every enabled exporter is. In both cases the
    // report names the road and the parse failure, not the first failed row, and any retry copy
    // written above still stands.
    if (iFatal)
    {
        if (!keepUnprocessed())
            leftToDo = allEnabled;
        else
            leftToDo.clear();
        if (!leftToDo.isEmpty())
            emit exportsLeftToDo(leftToDo);
        emit errorProcessingActivity(QLatin1String(ROAD), QLatin1String(FAILED_TO_PARSE));
    }
    else if (!failedName.isEmpty())
    {
        if (!leftToDo.isEmpty())
            emit exportsLeftToDo(leftToDo);
        emit errorProcessingActivity(failedName, failedText);
    }
    else
    {
        // Reached only when no row failed and the job was not fatal.
        emit exportWorked(iJob.name);
    }
}

// Only failures of exporters named in the job's list count. A fatal job or a failed DEM row keeps
// the whole list. Example: list [A,B] where only A fails leaves [A], which is written back to the
// copy, then retryDone(copy, false) follows. An empty result removes the copy and sends
// retryDone(copy, true). An unchanged list leaves the copy's file untouched.
void QueuedTarrowExporter::finishRetry(const OutboundRequest::Results& aResults)
{
    QStringList remaining;
    bool demFailed = iFatal;
    for (const OutboundRequest::Result& row : aResults)
    {
        if (row.error && row.name == QLatin1String(ExporterNames::DEM()))
            demFailed = true;
        else if (row.error && iJob.retryNames.contains(row.name))
            remaining.append(row.name);
    }
    if (demFailed)
        remaining = iJob.retryNames;
    if (remaining.isEmpty())
        RetryCopy::remove(iJob.retryCopy);
    else if (remaining != iJob.retryNames)
        RetryCopy::writeExporters(iJob.retryCopy, remaining);
    Logger::LogInformation("QueuedTarrowExporter::finishRetry",
                           QStringLiteral("%1: %2").arg(iJob.retryCopy,
                                                        remaining.isEmpty() ? QStringLiteral("done")
                                                                            : QStringLiteral("still ") + remaining.join(',')));
    emit retryDone(iJob.retryCopy, remaining.isEmpty());
}

// The file name uses the first 16 hex digits of the activity's SHA-1. The same bytes always give
// the same path, so keeping one activity twice overwrites a single file rather than adding
// another.
bool QueuedTarrowExporter::keepUnprocessed()
{
    const QString path = ExportHelper::getUnprocessedDir(iJob.preferences) + QDir::separator() + QStringLiteral("Workout_")
                         + QString::fromLatin1(QCryptographicHash::hash(iJob.activity, QCryptographicHash::Sha1).toHex().left(16))
                         + QStringLiteral(".bin");
    QString failure;
    if (!ExportHelper::writeFileAtomically(path, iJob.activity, &failure))
    {
        Logger::LogError(0, "QueuedTarrowExporter::keepUnprocessed", failure);
        return false;
    }
    Logger::LogInformation("QueuedTarrowExporter::keepUnprocessed", path);
    return true;
}

void QueuedTarrowExporter::onSendAnonymousData(const QString& aUploadName, const QByteArray& aContent)
{
    try
    {
        ensureServices();
        // The address comes from this instance's values, which onSetConfigService may have
        // replaced with the service's own.
        const QString base = getAnonymousUploadUrl();
        if (base.isEmpty())
        {
            Logger::LogWarning("QueuedTarrowExporter::onSendAnonymousData", QStringLiteral("No anonymous-upload address"));
            return;
        }
        // The name is one path element, whatever it holds.
        const QString url = base + QString::fromLatin1(QUrl::toPercentEncoding(aUploadName));
        QNetworkRequest request = iConfigService->getRequest(url, QString(), QString(), false);
        // An empty URL from getRequest ends the upload with no log entry.
        if (request.url().isEmpty())
            return;
        ExportHelper::applyNetworkTimeout(this, request);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        // The access owns the reply until it has finished.
        INetworkReply* reply = iNetwork->post(request, aContent);
        if (reply == nullptr)
            return;
        // The lambda holds the reply pointer and a copy of the name. It logs the outcome, and the
        // reply is freed only after it has finished.
        connect(reply, &INetworkReply::finished, this, [reply, aUploadName] {
            if (reply->getErrorCode() == 0)
                Logger::LogInformation("QueuedTarrowExporter::onSendAnonymousData", QStringLiteral("Sent %1").arg(aUploadName));
            else
                Logger::LogWarning("QueuedTarrowExporter::onSendAnonymousData",
                                   QStringLiteral("%1: %2").arg(aUploadName, reply->getErrorReport()));
            reply->deleteLater();
        });
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, "QueuedTarrowExporter::onSendAnonymousData", QString::fromLocal8Bit(e.what()));
    }
}
