/*
 * Runs the firmware side of one watch session and the watch-side steps of resets and restarts, for
 * a window that shows every result itself. The checker and updater are children created here; the
 * window listens to them through checker() and updater(), and this class keeps the last check's
 * Info and the last firmware error type. The Bluetooth-only update takes two steps:
 * startBleUpdateDownload fetches the file, then the reply handler writes it to the watch and
 * listens for that one write to finish. The static methods afterCheck, afterUpdate and resetText
 * read no state; they turn results into the window's next step or text.
 */
#include "WatchWindow/WatchFirmwareFlow.h"

#include "WatchRebootSlot.h"
#include "WatchWindow/WatchRecord.h"

#include "Ostrel/MusicManager.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/UpdateResult.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QCoreApplication>

namespace
{
const char* const BLE_FIRMWARE_FILE = "0x00000012";
// errorTypeToShow returns this when no report in the range below has been noted.
const int NO_FIRMWARE_ERROR_REPORTED = 29;
const int FIRST_FIRMWARE_ERROR = 28;
const int LAST_FIRMWARE_ERROR = 34;
}

WatchFirmwareFlow::WatchFirmwareFlow(const WatchRecord& aWatch, Tether* aTether, QObject* aParent)
    : QObject(aParent),
      iWatch(aWatch),
      iTether(aTether),
      iChecker(new FirmwareChecker(aWatch.session, this)),
      iUpdater(new FirmwareUpdater(aWatch.session, aTether, this))
{
}

WatchFirmwareFlow::~WatchFirmwareFlow()
{
    // Cuts every connection from the checker and updater before ~QObject destroys them as
    // children, so no receiver, the window included, hears from them while this flow is being torn
    // down.
    QObject::disconnect(iChecker, nullptr, nullptr, nullptr);
    QObject::disconnect(iUpdater, nullptr, nullptr, nullptr);
}

FirmwareChecker* WatchFirmwareFlow::checker() const { return iChecker; }
FirmwareUpdater* WatchFirmwareFlow::updater() const { return iUpdater; }
void WatchFirmwareFlow::check() { iChecker->checkFirmwareConfig(iWatch.configService, iWatch.device); }
const WatchFirmwareFlow::Info& WatchFirmwareFlow::info() const { return iInfo; }
void WatchFirmwareFlow::setInfo(const Info& aInfo) { iInfo = aInfo; }
bool WatchFirmwareFlow::isUpdating() const { return iUpdater->isUpdating(); }
int WatchFirmwareFlow::lastErrorType() const { return iLastErrorType; }
bool WatchFirmwareFlow::factoryReset() const { return iFactoryReset; }
void WatchFirmwareFlow::setFactoryReset(bool aUnderWay) { iFactoryReset = aUnderWay; }

WatchFirmwareFlow::Readiness WatchFirmwareFlow::readiness(const char* aWhere) const
{
    // A running check comes before configRead: while checking, the Info still holds the previous
    // check's values.
    if (iChecker->isChecking())
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still checking for firmware info"));
        return CHECKING;
    }
    return iInfo.configRead ? READY : UNKNOWN;
}

void WatchFirmwareFlow::startUpdate(bool aWithBluetooth)
{
    iUpdater->startUpdate(aWithBluetooth, iWatch.configService, iInfo, iWatch.device, nullptr);
}

void WatchFirmwareFlow::noteErrorReport(int aType)
{
    // A type outside 28..34 leaves the stored type as it was, so a later unrelated report cannot
    // hide a firmware error already seen.
    if (aType >= FIRST_FIRMWARE_ERROR && aType <= LAST_FIRMWARE_ERROR)
        iLastErrorType = aType;
}

int WatchFirmwareFlow::errorTypeToShow() const
{
    return iLastErrorType == 0 ? NO_FIRMWARE_ERROR_REPORTED : iLastErrorType;
}

void WatchFirmwareFlow::format()
{
    if (iTether)
        iTether->onFormat(iWatch.session);
}

bool WatchFirmwareFlow::formatted()
{
    // A format that another component asked for ends here.
    if (!iFactoryReset)
        return false;
    // On the next connection the window then offers to install the golf courses again.
    if (iWatch.device.isGolfDevice() && iTether)
        iTether->onWriteFile(iWatch.session, QString::fromStdString(FitnessFileInfo::getGolfFixMapsName()),
                             QByteArray(1, '\x01'));
    return true;
}

bool WatchFirmwareFlow::reboot(MusicManager* aEjectingMusic)
{
    // The slot object is a child of this flow, so it goes when the flow does if the eject never
    // answers.
    auto* reboot = new WatchRebootSlot(iTether, iWatch.session, this);
    if (aEjectingMusic)
    {
        // The music storage is ejected first, whatever the eject's result.
        connect(aEjectingMusic, &MusicManager::ejectDone, reboot, &WatchRebootSlot::onReboot);
        return true;
    }
    if (iTether)
        iTether->onReboot(iWatch.session);
    // Without music the restart was sent directly, so the unused slot is released.
    reboot->deleteLater();
    return false;
}

void WatchFirmwareFlow::startBleUpdateDownload()
{
    // The request starts itself and is released once it has answered.
    auto* request = new DownloadRequest(iWatch.configService, iInfo.bleUrl, INetworkRequest::getRetryCountDefault(),
                                        INetworkRequest::getTimeoutSecsDefault(), QString(), QString(), false);
    // The connection is tied to this flow as context, so a reply that arrives after the flow is
    // destroyed calls nothing.
    connect(request, &INetworkRequest::reply, this, [this, request]() { onDownloadBleUpdateReply(request); });
}

void WatchFirmwareFlow::onDownloadBleUpdateReply(INetworkRequest* aRequest)
{
    const char* where = "WatchMainWindow::onDownloadBleUpdateReply";
    if (!aRequest)
        return;
    // Deletion is deferred to the event loop, so the request is still read below.
    aRequest->deleteLater();
    Logger::LogInformation(where, QStringLiteral("Download of %1").arg(aRequest->getUrl()));
    INetworkReply* reply = aRequest->getReply();
    if (!reply)
    {
        // A null reply means the request ended without an answer, logged as a timeout.
        Logger::LogError(0, where, QStringLiteral("TIMEOUT download"));
        return;
    }
    if (reply->getErrorCode() != 0)
    {
        Logger::LogError(0, where, aRequest->getErrorReport());
        return;
    }
    const QByteArray firmware = reply->readAll();
    if (firmware.isEmpty())
    {
        // Nothing that could replace the watch's Bluetooth firmware.
        Logger::LogError(0, where, QStringLiteral("Empty Bluetooth firmware => not written"));
        return;
    }
    if (!iTether)
        return;
    // UniqueConnection keeps repeated downloads from stacking connections, so onWrittenBleUpdate
    // runs once per write.
    connect(iTether, &Tether::sessionWroteFile, this, &WatchFirmwareFlow::onWrittenBleUpdate, Qt::UniqueConnection);
    iTether->onWriteFile(iWatch.session, QLatin1String(BLE_FIRMWARE_FILE), firmware);
}

void WatchFirmwareFlow::onWrittenBleUpdate(const SessionID& aID, const QString& aFileId)
{
    Q_UNUSED(aID);
    // Other files written on the session are ignored, and the listener stays connected until this
    // file's write is reported.
    if (aFileId != QLatin1String(BLE_FIRMWARE_FILE))
        return;
    Logger::LogInformation("WatchMainWindow::onWrittenBleUpdate", QStringLiteral("Update written"));
    if (iTether)
        disconnect(iTether, &Tether::sessionWroteFile, this, &WatchFirmwareFlow::onWrittenBleUpdate);
}

QString WatchFirmwareFlow::describe(const Info& aInfo)
{
    if (!aInfo.configRead)
        return QStringLiteral("Problem checking available firmware");
    return QStringLiteral("Firmware %1 available %2")
        .arg(aInfo.latestVersion, aInfo.updateAvailable ? QStringLiteral("(NEWER)") : QString());
}

WatchFirmwareFlow::Checked WatchFirmwareFlow::afterCheck(const Info& aInfo, int aPage)
{
    // The golf preparation page comes first, even when the config could not be read, because a
    // golf update is waiting for this answer.
    if (aPage == page_prepare_golf)
        return {CHECK_PAYLOADS, QStringLiteral("Firmware info available => Check payloads"), false};
    if (!aInfo.configRead)
        return {IGNORE_UNTIL_RESET, QStringLiteral("Firmware problem => Ignore until try reset"), false};
    // For example, updateAvailable on page_ready gives OFFER_UPDATE, while the same Info on any
    // other page gives WAIT_FOR_CHARGING.
    if (aInfo.updateAvailable && (aPage == page_ready || aPage == page_ready_2))
        return {OFFER_UPDATE, QStringLiteral("Watch charging => offer update"), true};
    if (aInfo.updateAvailable)
        return {WAIT_FOR_CHARGING, QStringLiteral("Watch not charging => wait"), true};
    // The Bluetooth-only update is offered only when no firmware update is pending and the watch
    // already runs the latest version.
    if (aInfo.bleUpdateRequired && aInfo.watchVersion == aInfo.latestVersion)
        return {BLUETOOTH_UPDATE, QString(), true};
    return {NOTHING, QString(), true};
}

WatchFirmwareFlow::Updated WatchFirmwareFlow::afterUpdate(int aResult, bool aGolfUpdate, bool aMapsPending)
{
    // With a golf update, an OK result does not reboot. With no maps pending it gives
    // WAIT_FOR_PAYLOADS; with maps pending it gives CONTINUE_MAPS.
    if (aResult == UpdateResult::OK && aGolfUpdate)
    {
        // A golf course update started the firmware update; its map files go on the watch next.
        if (!aMapsPending)
            return {WAIT_FOR_PAYLOADS, QStringLiteral("Waiting for payloads before update")};
        return {CONTINUE_MAPS, QStringLiteral("Firmware updated => continue fixing maps")};
    }
    if (aResult == UpdateResult::OK)
        return {REBOOT, QStringLiteral("Firmware updated => REBOOT")};
    const QString failed = QStringLiteral("Failed to update firmware!!");
    // Every failure shares one log line and differs only in the step.
    if (aResult == UpdateResult::WATCH_ERROR)
        return {WATCH_LOST, failed};
    if (aResult == UpdateResult::NETWORK_ERROR)
        return {NETWORK_PROBLEM, failed};
    return {OTHER_PROBLEM, failed};
}

QString WatchFirmwareFlow::resetText(ResetRequest aRequest, const FitnessDeviceInfo& aDevice)
{
    // Golf texts are checked first, so a watch that is both golf and music gets a golf text.
    const bool golf = aDevice.isGolfDevice();
    // The format of the internal volume has no text of its own for music watches.
    const bool music = aDevice.isMusicDevice() && aRequest != INTERNAL_VOLUME_FORMAT;
    // For example, a music watch asking for INTERNAL_VOLUME_FORMAT has music false, so it falls
    // past the playlist text to the last, generic text.
    if (golf && aRequest == FULL_RESET)
        return QCoreApplication::translate(
            "WatchMainWindow",
            "Important: A factory reset removes all golf courses and settings from your watch and then reinstalls "
            "the software. To reinstall golf courses after a reset, connect your watch to your computer and follow "
            "the instructions to link it to a Stridely account. If you don't want to do a factory reset now, "
            "select Cancel and then select Update instead.");
    if (golf)
        return QCoreApplication::translate(
            "WatchMainWindow",
            "Important: A factory reset removes all golf courses and settings from your watch and then reinstalls "
            "the software. To reinstall golf courses after a reset, connect your watch to your computer and follow "
            "the instructions to link it to a Stridely account.");
    if (music)
        return QCoreApplication::translate(
            "WatchMainWindow",
            "This will remove all personal data and settings from your watch. Your playlists will stay where they are.");
    if (aRequest == FULL_RESET)
        return QCoreApplication::translate(
            "WatchMainWindow",
            "This will remove all data from your watch and re-install the software. To keep your settings and "
            "preferences, cancel and choose update");
    return QCoreApplication::translate(
        "WatchMainWindow",
        "This will remove all personal data and settings from your watch. This action cannot be undone");
}
