/*
 * Runs the golf-course work for one watch: saving course summaries and map payloads, writing
 * payloads to the watch, and mapping payload states and results to what the window shows. The
 * manifest and course summary uploaders are passed in and the payload handler is created as a
 * child; the destructor passes all three to releaseObject. State is shared with the window through
 * state(): takeCourseSummary sets fixMaps, startCourseUpdate sets golfUpdate, and takePayloads
 * stores mapFiles, which writePayloads later reads. The static helpers read no state and turn
 * handler states and results into views, links, texts and next steps.
 */
#include "WatchWindow/WatchGolfWork.h"

#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/WatchRecord.h"
#include "WatchWindow/WatchWindowStates.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace
{
const char* const SUMMARY_WHERE = "WatchMainWindow::HandleCourseSummaryUpload";
const char* const PAYLOADS_WHERE = "WatchMainWindow::onGolfPayloads";

// The service's address when it is a web address, else the fall-back when that is one.
QString webAddress(const ConfigService& aService, const char* aKey, const char* aFallbackKey)
{
    // The service URL is tried first, then the config fall-back, and the first acceptable one
    // wins. If neither parses in strict mode and is accepted, the result is an empty string.
    for (const QString& address :
         {aService.getServiceUrl(QLatin1String(aKey)), aService.getConfigValue(QLatin1String(aFallbackKey))})
    {
        if (ConfigService::isAcceptableUrl(QUrl(address, QUrl::StrictMode)))
            return address;
    }
    return QString();
}
}

WatchGolfWork::WatchGolfWork(const WatchRecord& aWatch, ManifestUploader* aManifestUploader,
                             CourseSummaryUploader* aCourseSummaryUploader, Tether* aTether, QObject* aParent)
    : QObject(aParent),
      iWatch(aWatch),
      iManifestUploader(aManifestUploader),
      iCourseSummaryUploader(aCourseSummaryUploader),
      iPayloadsHandler(new GolfPayloadsHandler(aWatch.session, aTether, this)),
      iTether(aTether)
{
}

WatchGolfWork::~WatchGolfWork()
{
    releaseObject(iManifestUploader);
    releaseObject(iCourseSummaryUploader);
    releaseObject(iPayloadsHandler);
}

ManifestUploader* WatchGolfWork::manifestUploader() const { return iManifestUploader; }
CourseSummaryUploader* WatchGolfWork::courseSummaryUploader() const { return iCourseSummaryUploader; }
GolfPayloadsHandler* WatchGolfWork::payloadsHandler() const { return iPayloadsHandler; }
WatchGolfWork::State& WatchGolfWork::state() { return iState; }
const WatchGolfWork::State& WatchGolfWork::state() const { return iState; }

bool WatchGolfWork::isManifestUploadActive() const { return iManifestUploader && iManifestUploader->isUploadActive(); }

bool WatchGolfWork::isCourseSummaryUploadActive() const
{
    return iCourseSummaryUploader && iCourseSummaryUploader->isUploadActive();
}

void WatchGolfWork::writePayloads(bool aAfterFirmwareUpdate)
{
    // The payloads written are whatever mapFiles holds at this moment, so takePayloads must have
    // stored them first.
    iPayloadsHandler->onGolfPayloads(iWatch.device, iWatch.session,
                                     CourseSummaryUploader::GolfMapFiles(iState.mapFiles), aAfterFirmwareUpdate);
}

void WatchGolfWork::readCourseSummaryAgain()
{
    // Clearing payloadsReceived makes the reread summary wait for fresh payloads.
    // reReadCourseSummary stays set until courseSummaryProcessed.
    iState.payloadsReceived = false;
    iState.reReadCourseSummary = true;
    if (iTether)
        iTether->onReadFile(iWatch.session, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
}

bool WatchGolfWork::listsFixMapsMarker(const QVector<FitnessFile>& aFiles)
{
    const QString marker = QString::fromStdString(FitnessFileInfo::getGolfFixMapsName()).toLower();
    for (const FitnessFile& file : aFiles)
    {
        // The comparison ignores case, so the marker is found however the watch's listing cases
        // its name.
        if (file.getName().toLower() == marker)
            return true;
    }
    return false;
}

QString WatchGolfWork::logCopyPath(const QString& aFolder, const QString& aMiddle) const
{
    // Without preferences the name starts with just "_".
    const QString watchName = iWatch.preferences ? iWatch.preferences->GetWatchName() : QString();
    QString name = watchName + QLatin1Char('_');
    if (!aMiddle.isEmpty())
        name += aMiddle + QLatin1Char('_');
    // For example, watch name "Runner", middle "0x00a1b2c3" and 12345 seconds give
    // "Runner_0x00a1b2c3_12345" before safePathElement, under aFolder.
    name += QString::number(QDateTime::currentSecsSinceEpoch());
    return aFolder + QLatin1Char('/') + ExportHelper::safePathElement(name);
}

bool WatchGolfWork::takeCourseSummary(const QByteArray& aSummary)
{
    // Without a tether the marker cannot be listed, so fixMaps is false and the summary goes
    // ahead.
    iState.fixMaps = iTether && listsFixMapsMarker(iTether->getDirList(iWatch.session));
    if (iState.fixMaps)
    {
        Logger::LogInformation(SUMMARY_WHERE, QStringLiteral("Golf maps need fixed => don't upload summary"));
        // False tells the caller not to upload the summary while the maps need fixing.
        return false;
    }
    const QString folder = SystemConfig::GetCourseIndexLogDir();
    // An empty log folder only turns off the local copy; the upload still goes ahead.
    if (folder.isEmpty())
        return true;
    const QString path = logCopyPath(folder, QString());
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        Logger::LogError(0, SUMMARY_WHERE,
                         QStringLiteral("Failed to create course index: %1 (%2)").arg(path).arg(copy.error()));
        // Failures of the local copy are logged but do not stop the upload.
        return true;
    }
    if (copy.write(aSummary) != aSummary.size() || !copy.flush())
        Logger::LogError(0, SUMMARY_WHERE,
                         QStringLiteral("Failed to write course index: %1 (%2)").arg(path).arg(copy.error()));
    else
        Logger::LogInformation(SUMMARY_WHERE, QStringLiteral("Wrote course index: %1").arg(path));
    return true;
}

void WatchGolfWork::takePayloads(const CourseSummaryUploader::GolfMapFiles& aPayloads, bool aFirmwareUpdating)
{
    Logger::LogInformation(PAYLOADS_WHERE, QStringLiteral("%1 payloads %2")
                                               .arg(aPayloads.size())
                                               .arg(iState.golfUpdate ? QStringLiteral("(GLOBAL)") : QString()));
    // The payloads are kept even when they cannot be written yet, so a later writePayloads(true)
    // can pick them up once the firmware update ends.
    iState.mapFiles = aPayloads;
    if (iState.golfUpdate)
    {
        if (aFirmwareUpdating)
        {
            Logger::LogInformation(PAYLOADS_WHERE,
                                   QStringLiteral("Still fixing firmware => don't process payloads yet"));
        }
        else
        {
            Logger::LogInformation(PAYLOADS_WHERE, QStringLiteral("Start processings payloads"));
            writePayloads(true);
        }
    }
    else
    {
        // Outside a golf update the payloads are only copied to the log folder here; nothing is
        // written to the watch.
        writePayloadCopies(aPayloads);
    }
    // An empty list leaves payloadsReceived false.
    iState.payloadsReceived = !iState.mapFiles.isEmpty();
}

void WatchGolfWork::writePayloadCopies(const CourseSummaryUploader::GolfMapFiles& aPayloads) const
{
    const QString folder = SystemConfig::GetCoursePayloadLogDir();
    if (folder.isEmpty())
        return;
    for (const CourseSummaryUploader::GolfMapFile& payload : aPayloads)
    {
        // The id comes from the server: only a watch file id may become part of a file name.
        if (!isWatchFileId(payload.fileId))
        {
            Logger::LogError(0, PAYLOADS_WHERE,
                             QStringLiteral("Not a watch file id => no copy: %1").arg(payload.fileId.left(40)));
            continue;
        }
        const QString path = logCopyPath(folder, payload.fileId);
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        {
            Logger::LogError(0, PAYLOADS_WHERE, QStringLiteral("Failed to create payload: %1").arg(path));
            continue;
        }
        if (copy.write(payload.contents) != payload.contents.size() || !copy.flush())
            Logger::LogError(0, PAYLOADS_WHERE, QStringLiteral("Failed to write payload: %1").arg(path));
        else
            Logger::LogInformation(PAYLOADS_WHERE, QStringLiteral("Wrote payload: %1").arg(path));
    }
}

void WatchGolfWork::startCourseUpdate(const ConfigService* aConfigService)
{
    // The summary is sent empty. golfUpdate is set even without an uploader, so later payloads
    // take the golf-update path.
    if (iCourseSummaryUploader)
        iCourseSummaryUploader->onUploadCourseSummary(aConfigService, iWatch.preferences, QByteArray());
    iState.golfUpdate = true;
}

void WatchGolfWork::courseSummaryProcessed() { iState.reReadCourseSummary = false; }

void WatchGolfWork::payloadsProcessed() { iState.mapFiles.clear(); }

// 2 on a music watch, else 1.
int WatchGolfWork::golfTabIndex(bool aMusicWatch) { return aMusicWatch ? 2 : 1; }

WatchGolfWork::Links WatchGolfWork::links(const ConfigService& aConfigService)
{
    Links links;
    links.reportIssue = webAddress(aConfigService, CSKey::golf_course_issue, CSKey::golf_course_issue_fallback);
    links.courseFinder = webAddress(aConfigService, CSKey::golf_course_finder, CSKey::golf_course_finder_fallback);
    return links;
}

WatchGolfWork::StateView WatchGolfWork::stateView(int aState, bool aGolfUpdate)
{
    StateView view;
    switch (aState)
    {
    case GolfPayloadsHandler::SAVING:
    case GolfPayloadsHandler::FORMATTING:
    case GolfPayloadsHandler::WRITING_BACK:
    case GolfPayloadsHandler::DELETING:
        // All four preparation states share the preparation page; only FORMATTING sets status
        // text, and the other three leave prepareStatus as default-constructed.
        view.page = page_prepare_golf;
        view.setsPrepareStatus = true;
        if (aState == GolfPayloadsHandler::FORMATTING)
            view.prepareStatus = QCoreApplication::translate("WatchMainWindow", "Formatting");
        break;
    case GolfPayloadsHandler::WRITING_PAYLOADS:
        view.page = page_transferring;
        view.exporting = true;
        view.statusName = aGolfUpdate
                              ? QCoreApplication::translate("WatchMainWindow", "Updating courses...")
                              : QCoreApplication::translate("WatchMainWindow", "Updating recent/nearby courses...");
        view.showTimeRemaining = aGolfUpdate;
        break;
    // Any other state returns the view exactly as default-constructed.
    default: break;
    }
    return view;
}

WatchGolfWork::Finished WatchGolfWork::afterPayloads(bool aOk, bool aFixMaps, bool aGolfUpdate)
{
    // Failure is checked before the golf flags, so a failed write never reboots.
    if (!aOk)
        return {TIMED_OUT, QString()};
    // A fix is a golf update too: its line wins.
    if (aFixMaps)
        return {REBOOT, QStringLiteral("Fixed maps => REBOOT")};
    if (aGolfUpdate)
        return {REBOOT, QStringLiteral("Global Update done => REBOOT")};
    return {CARRY_ON, QString()};
}

QString WatchGolfWork::downloadsText(int aCount)
{
    // Only a count of exactly 1 takes the singular text; 0 gets the plural.
    if (aCount == 1)
        return QCoreApplication::translate("WatchMainWindow", "Downloading %1 file").arg(aCount);
    return QCoreApplication::translate("WatchMainWindow", "Downloading %1 files").arg(aCount);
}

bool WatchGolfWork::isWatchFileId(const QString& aFileId)
{
    // \A and \z anchor the whole string: "0x0000abcd" matches, while "0x0000abcd.fit" and "0xabc"
    // do not.
    static const QRegularExpression id(QStringLiteral("\\A0x[0-9A-Fa-f]{8}\\z"));
    return id.match(aFileId).hasMatch();
}
