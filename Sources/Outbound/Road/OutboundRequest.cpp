/*
 * Drives one activity through the outbound road. Its raw bytes are parsed once into a workout,
 * with a repair tried on a failure. An optional anonymous upload of the bytes then starts, and the
 * DEM step either runs or is skipped. The end of the DEM step fans out to the requests that the
 * factory makes. Each request's reports land in an entry keyed by the request, and checkFinished
 * emits allExportsDone once every entry, the upload and the DEM step are settled. After each
 * emitted signal, a QPointer check stops the work if a receiver deleted this object.
 */
#include "Outbound/Road/OutboundRequest.h"

#include "Outbound/Files/FileExportRequest.h"
#include "Outbound/Road/AnonymousUploadRequest.h"
#include "Outbound/Road/DEMRequest.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/Road/IExportRequestsFactory.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Road/SlotGuard.h"
#include "Outbound/Workout/RepairWorkout.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QVector>

#include <exception>
#include <vector>

namespace
{
const QString OUTBOUND = QStringLiteral("Outbound");

// Rethrows the captured exception only to read its text: a std::exception gives what() in the
// local 8-bit encoding, and anything else gives a fixed text.
QString whatOf(std::exception_ptr failure)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const std::exception& e)
    {
        return QString::fromLocal8Bit(e.what());
    }
    catch (...)
    {
        return QStringLiteral("unknown exception");
    }
}
}

OutboundRequest::OutboundRequest(const ConfigService* configService, const IExporterConfig* config,
                                 INetworkAccessManager* network, IExportRequestsFactory* requestsFactory,
                                 const QByteArray& activity, const QString& name, const FitnessDeviceInfo& device,
                                 QObject* parent)
    : QObject(parent),
      mConfigService(configService),
      mConfig(config),
      mNetwork(network),
      mActivity(activity),
      mName(name),
      mDevice(device),
      mRequestsFactory(requestsFactory)
{
    // Once per process, so that the results can travel in queued signals.
    static const int resultsType = qRegisterMetaType<OutboundRequest::Results>("OutboundRequest::Results");
    Q_UNUSED(resultsType);
}

OutboundRequest::~OutboundRequest()
{
    // The requests (children) hold references to the activity: they go first.
    const QObjectList children = this->children();
    // QObject's own cleanup of the children would run only after this body, when mWorkout is
    // already gone. A copy of the list is iterated because each delete removes that child from
    // children().
    for (QObject* child : children)
        delete child;
    delete mWorkout;
}

const PreferenceData& OutboundRequest::getPreferenceData() const { return mPreferences; }

// Parses only on the first call of this or of startExport. Later calls return the cached workout
// even when the preferences differ, because the smoothing choice was made at that first parse.
Workout::WorkoutInfo* OutboundRequest::createSmoothedWorkout(const PreferenceData& preferences)
{
    mPreferences = preferences;
    return getSmoothedWorkout();
}

Workout::WorkoutInfo* OutboundRequest::getSmoothedWorkout()
{
    if (!mParseTried)
    {
        mParseTried = true;
        mWorkout = parse();
    }
    return mWorkout;
}

void OutboundRequest::progress(const QString& text) { emit exportProgress(OUTBOUND, text); }

// Returns an owned workout or null. It tries the bytes as they are, then a repaired copy, then,
// unless the configuration demands a parsed workout, an unsmoothed workout over the current bytes.
// Any exception along the way yields null.
Workout::WorkoutInfo* OutboundRequest::parse()
{
    Workout::WorkoutInfo* activity = nullptr;
    try
    {
        progress(QStringLiteral("Start smoothing (%1 bytes)").arg(mActivity.size()));
        // The repair rewrites its input; the bytes that activities are built over stay untouched.
        QByteArray privateCopy(mActivity.constData(), mActivity.size());
        QElapsedTimer timer;
        timer.start();

        const bool smooth = mConfig->isSmoothingEnabled(ExportHelper::hasAnyExporter(mPreferences),
                                                        ExportHelper::hasFileExporter(mPreferences));
        activity = ExportHelper::getSmoothedWorkout(mActivity.constData(), static_cast<unsigned long>(mActivity.size()),
                                                    smooth);
        if (activity == nullptr && mConfig->isRepairEnabled())
        {
            bool repaired = false;
            QByteArray repairedBytes;
            try
            {
                Workout::RepairWorkout repair(reinterpret_cast<unsigned char*>(privateCopy.data()),
                                              static_cast<unsigned int>(privateCopy.size()));
                // Only a successful repair copies its output, sized by the repair stream rather
                // than by the input.
                repaired = repair.repair();
                if (repaired)
                    repairedBytes = QByteArray(reinterpret_cast<const char*>(repair.getData()),
                                               static_cast<int>(repair.getStream().getSize()));
            }
            catch (...)
            {
                // A file without a header or of an unknown version: the repair failed.
                repaired = false;
            }
            if (repaired)
            {
                // From here on the repaired bytes replace the activity, so the unparsed fallback
                // and the anonymous upload both use them.
                mActivity = repairedBytes;
                activity = ExportHelper::getSmoothedWorkout(mActivity.constData(),
                                                            static_cast<unsigned long>(mActivity.size()), smooth);
            }
        }

        if (activity != nullptr)
        {
            progress(QStringLiteral("Smoothing done (%1 seconds, %2 smoother)")
                         .arg(timer.elapsed() / 1000)
                         .arg(smooth ? QStringLiteral("normal") : QStringLiteral("dummy")));
        }
        else if (!mConfig->requireParsedWorkout())
        {
            progress(QStringLiteral("Create unparsed workout"));
            // This is the same call with smoothing off; if it also returns null, startExport
            // reports a fatal parse failure.
            activity = ExportHelper::getSmoothedWorkout(mActivity.constData(),
                                                        static_cast<unsigned long>(mActivity.size()), false);
        }
    }
    catch (...)
    {
        delete activity;
        activity = nullptr;
    }
    return activity;
}

// Stores the preferences and parses once, then starts the anonymous upload. It then either reports
// a fatal parse failure or starts the DEM step.
void OutboundRequest::startExport(const PreferenceData& preferences)
{
    QPointer<OutboundRequest> self(this);
    // Only a receiver of our signals can throw here; the road's own steps catch their failures.
    guardSlot([&] {
        mPreferences = preferences;
        getSmoothedWorkout();
        if (!self)
            return;
        startAnonymousUpload();
        if (!self)
            return;
        // With no workout there is nothing to fan out. Clearing the DEM flag lets checkFinished
        // wait only for the upload, and the results then hold just the DEM row.
        if (mWorkout == nullptr)
        {
            mDEMPending = false;
            emit exportFatal(OUTBOUND, QStringLiteral("Failed to parse workout"));
            if (self)
                checkFinished();
            return;
        }
        startDEM();
    });
}

bool OutboundRequest::hasAnonymousUploadAddress() const
{
    if (!mConfig->getAnonymousUploadUrl().isEmpty())
        return true;
    ExportHelper::logOncePerRun("OutboundRequest",
                                QStringLiteral("No anonymous-upload address: the anonymous upload is skipped"));
    return false;
}

void OutboundRequest::startAnonymousUpload()
{
    // Skipped when the user opted out, when an earlier upload by this object succeeded, or when no
    // address is set. A skip clears the pending flag, so checkFinished does not wait for it.
    if (!mPreferences.sendAnonymousData || mAnonymousUploadSucceeded || !hasAnonymousUploadAddress())
    {
        mAnonymousUploadPending = false;
        progress(QStringLiteral("No AnonymousUpload"));
        return;
    }
    progress(QStringLiteral("AnonymousUpload starting"));
    mAnonymousUploadPending = true;
    AnonymousUploadRequest* upload = nullptr;
    try
    {
        // The upload gets the current bytes and whether a workout was parsed; this object is its
        // Qt parent.
        upload = new AnonymousUploadRequest(mConfigService, mConfig, mNetwork, mDevice, mName, mActivity,
                                            mWorkout != nullptr, this);
    }
    catch (...)
    {
        mAnonymousUploadPending = false;
        emit anonymousUploadError(QStringLiteral("Error=Failed to start upload url="));
        return;
    }
    // Connected before the upload starts, so that a failure reported inside upload() is heard.
    connect(upload, &AnonymousUploadRequest::anonymousUploadDone, this, &OutboundRequest::onDoneAnonymousUpload);
    connect(upload, &AnonymousUploadRequest::anonymousUploadFailed, this, &OutboundRequest::onFailedAnonymousUpload);
    upload->upload();
}

void OutboundRequest::startDEM()
{
    if (mDEMRan || mDEMPending)
    {
        // Whatever the switch says now: the requests of this activity have been (or are being)
        // started once, and a second start would export the activity twice.
        progress(QStringLiteral("DEM Request already done"));
        return;
    }
    // mDEMRan is set first, so a re-entrant startDEM skips. onDoneDEM is then called directly and
    // fans out at once.
    if (!mConfig->isDEMEnabled(ExportHelper::hasFileExporter(mPreferences)))
    {
        mDEMRan = true;
        progress(QStringLiteral("No need to run DEM => skip"));
        onDoneDEM(mWorkout);
        return;
    }
    progress(QStringLiteral("DEM Request starting (%1 points)")
                 .arg(mWorkout->hasGps(-1) ? QStringLiteral("has") : QStringLiteral("NO")));
    mDEMPending = true;
    mDEMFailed = false;
    // The request is given mWorkout itself; onDoneDEM falls back to mWorkout when the signal
    // passes null.
    auto* dem = new DEMRequest(mConfigService, mConfig->getDEMUrl(), mNetwork, mWorkout, this);
    // The network layer ends a silent reply after this long.
    dem->setTimeoutSecs(mConfig->getNetworkTimeoutSecs());
    connect(dem, &DEMRequest::demRequestDone, this, &OutboundRequest::onDoneDEM);
    connect(dem, &DEMRequest::demRequestFailed, this, &OutboundRequest::onFailedDEM);
    dem->updateAltitudes();
}

void OutboundRequest::onDoneDEM(Workout::WorkoutInfo* pWinfo)
{
    guardSlot([&] {
        progress(QStringLiteral("DEM done"));
        // Both the DEM signal and the direct call from startDEM land here. Only a DEMRequest
        // sender is disconnected, and it is deleted later because it may still be inside its emit.
        if (auto* dem = qobject_cast<DEMRequest*>(sender()))
        {
            dem->disconnect(this);
            dem->deleteLater();
        }
        fanOut(pWinfo != nullptr ? pWinfo : mWorkout);
    });
}

// Collects the factory's requests into mRequests and announces their names. It then writes the
// files ahead and starts each request in turn, recording any request that throws as a failed
// entry.
void OutboundRequest::fanOut(Workout::WorkoutInfo* activity)
{
    QVector<IExportRequest*> requests;
    if (activity != nullptr && mRequestsFactory != nullptr)
    {
        try
        {
            mRequestsFactory->create(requests, *activity, mDevice, mPreferences, this);
        }
        catch (...)
        {
            // Whatever the factory made before it failed still runs.
            progress(QStringLiteral("Failed to create exporters: %1").arg(whatOf(std::current_exception())));
        }
    }
    for (IExportRequest* request : requests)
    {
        // Null requests are dropped, and emplace ignores a pointer already present, so each
        // request has exactly one entry.
        if (request != nullptr)
            mRequests.emplace(request, Entry{request, false, false, QString()});
    }

    QString names;
    for (const auto& item : mRequests)
        names += QString::fromLatin1(item.second.request->getName()) + QLatin1Char(':');
    // The DEM flags are settled before any request starts, so a request that reports inside
    // doExport can already finish the whole road.
    mDEMRan = true;
    mDEMPending = false;

    QPointer<OutboundRequest> self(this);
    emit startingExports(names);
    if (!self)
        return;

    // A request may report, and so change its entry, inside doExport(); the keys stay put.
    std::vector<IExportRequest*> order;
    for (const auto& item : mRequests)
        order.push_back(item.first);
    // The files are written side by side first; each request still reports in its turn below.
    FileExportRequest::writeAhead(order);
    for (IExportRequest* request : order)
    {
        const QString name = QString::fromLatin1(request->getName());
        progress(QStringLiteral("Starting exporter %1").arg(name));
        if (!self)
            return;
        connect(request, &IExportRequest::exportProgress, this, &OutboundRequest::onExportProgress,
                Qt::UniqueConnection);
        connect(request, &IExportRequest::exportError, this, &OutboundRequest::onExportError, Qt::UniqueConnection);
        connect(request, &IExportRequest::exportDone, this, &OutboundRequest::onExportDone, Qt::UniqueConnection);
        try
        {
            request->doExport();
        }
        catch (...)
        {
            // A throw is recorded only if the request had not already reported. The entry is
            // marked as an error, and the text is sent as progress under the request's name, not
            // as exportError.
            if (!self)
                return;
            const QString text = QStringLiteral("Exporter failed: %1").arg(whatOf(std::current_exception()));
            auto found = mRequests.find(request);
            if (found != mRequests.end() && !found->second.finished)
            {
                found->second.finished = true;
                found->second.error = true;
                found->second.result = text;
                emit exportProgress(name, text);
            }
        }
        if (!self)
            return;
    }
    // Covers the cases where no slot calls checkFinished: no requests at all, or requests that
    // only threw. If a synchronous report already finished the road, mFinished makes this call do
    // nothing.
    checkFinished();
}

void OutboundRequest::onFailedDEM(int aErrorType, QString aErrorStr)
{
    guardSlot([&] {
        if (auto* dem = qobject_cast<DEMRequest*>(sender()))
        {
            // SSL errors are followed by the failed reply; one report per step is enough.
            dem->disconnect(this);
            dem->deleteLater();
        }
        QPointer<OutboundRequest> self(this);
        emit demError(aErrorType, aErrorStr);
        if (!self)
            return;
        // A failed DEM step still counts as run, so no export requests are made on this path. Its
        // failure shows in the DEM row of the final results.
        mDEMRan = true;
        mDEMPending = false;
        mDEMFailed = true;
        checkFinished();
    });
}

void OutboundRequest::onDoneAnonymousUpload(QString aUrl)
{
    guardSlot([&] {
        if (QObject* upload = sender())
        {
            upload->disconnect(this);
            upload->deleteLater();
        }
        QPointer<OutboundRequest> self(this);
        // Set before the emit, so a startExport called by a receiver does not start a second
        // upload.
        mAnonymousUploadSucceeded = true;
        emit anonymousUploadDone(aUrl);
        if (!self)
            return;
        mAnonymousUploadPending = false;
        checkFinished();
    });
}

void OutboundRequest::onFailedAnonymousUpload(QString aError, QString aUrl)
{
    guardSlot([&] {
        if (QObject* upload = sender())
        {
            upload->disconnect(this);
            upload->deleteLater();
        }
        QPointer<OutboundRequest> self(this);
        // For example, error "timeout" with url "u" gives "Error=timeout url=u".
        emit anonymousUploadError(QStringLiteral("Error=%1 url=%2").arg(aError, aUrl));
        if (!self)
            return;
        mAnonymousUploadPending = false;
        checkFinished();
    });
}

// Null for a sender that is not an IExportRequest, or not one of this object's entries.
OutboundRequest::Entry* OutboundRequest::entryOf(QObject* sender)
{
    auto* request = qobject_cast<IExportRequest*>(sender);
    if (request == nullptr)
        return nullptr;
    auto found = mRequests.find(request);
    return found != mRequests.end() ? &found->second : nullptr;
}

// Each report replaces the stored text, so the last one wins. The caller sets the error flag and
// nothing clears it, so an exportDone after an exportError keeps the entry failed but holds the
// done text.
OutboundRequest::Entry* OutboundRequest::finishEntryOf(QObject* sender, const QString& result)
{
    // Once allExportsDone has gone out, late reports change nothing.
    if (mFinished)
        return nullptr;
    Entry* entry = entryOf(sender);
    if (entry != nullptr)
    {
        entry->result = result;
        entry->finished = true;
    }
    return entry;
}

void OutboundRequest::onExportProgress(QString progress)
{
    guardSlot([&] {
        if (mFinished)
            return;
        if (Entry* entry = entryOf(sender()))
            emit exportProgress(QString::fromLatin1(entry->request->getName()), progress);
    });
}

void OutboundRequest::onExportError(int aErrorType, QString result)
{
    guardSlot([&] {
        Entry* entry = finishEntryOf(sender(), result);
        if (entry == nullptr)
            return;
        entry->error = true;
        QPointer<OutboundRequest> self(this);
        emit exportError(QString::fromLatin1(entry->request->getName()), aErrorType, result);
        if (self)
            checkFinished();
    });
}

void OutboundRequest::onExportDone(QString result)
{
    guardSlot([&] {
        Entry* entry = finishEntryOf(sender(), result);
        if (entry == nullptr)
            return;
        QPointer<OutboundRequest> self(this);
        emit exportDone(QString::fromLatin1(entry->request->getName()), result);
        if (self)
            checkFinished();
    });
}

// Builds one result per entry and returns at the first unfinished entry. Only when every entry is
// finished and neither the upload nor DEM is pending does it append the DEM row (empty text, error
// = mDEMFailed) and emit allExportsDone. For example, with two finished requests and the upload
// still out, nothing is emitted; the upload's slot later calls this again and three rows go out.
void OutboundRequest::checkFinished()
{
    if (mFinished)
        return;
    Results rows;
    for (const auto& item : mRequests)
    {
        const Entry& entry = item.second;
        if (!entry.finished)
        {
            progress(QStringLiteral("Still active exporters"));
            return;
        }
        rows.append(Result{QString::fromLatin1(entry.request->getName()), entry.result, entry.error});
    }
    if (mAnonymousUploadPending || mDEMPending)
        return;
    rows.append(Result{QString::fromLatin1(ExporterNames::DEM()), QString(), mDEMFailed});
    // Set before the progress emit, so a re-entrant call from a receiver returns at once.
    mFinished = true;
    QPointer<OutboundRequest> self(this);
    progress(QStringLiteral("All exporters finished"));
    if (self)
        emit allExportsDone(rows);
}
