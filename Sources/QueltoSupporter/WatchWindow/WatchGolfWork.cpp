#include "WatchWindow/WatchGolfWork.h"

#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/WatchRecord.h"

#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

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
    iPayloadsHandler->onGolfPayloads(iWatch.device, iWatch.session,
                                     CourseSummaryUploader::GolfMapFiles(iState.mapFiles), aAfterFirmwareUpdate);
}

void WatchGolfWork::readCourseSummaryAgain()
{
    iState.payloadsReceived = false;
    iState.reReadCourseSummary = true;
    if (iTether)
        iTether->onReadFile(iWatch.session, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
}
