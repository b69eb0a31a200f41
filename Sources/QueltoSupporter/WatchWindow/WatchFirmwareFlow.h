#pragma once

#include "TarrowServices/FirmwareChecker.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class FirmwareUpdater;
class INetworkRequest;
class MusicManager;
class Tether;
struct WatchRecord;

// The watch's firmware, and the watch-side steps of a reset and a restart: the check of the
// firmware that the watch's configuration names, its result, the update or reinstall, the
// Bluetooth-only update, the format of a factory reset with the golf marker after it, and the
// restart (after the music storage's eject while music is in use).
//
// Guarantees the window relies on:
// - Nothing here shows a dialog or a page: readiness() says when the user must be told that the
//   firmware is unknown, and the pure decisions afterCheck and afterUpdate say what the window
//   shows after a check and an update.
// - The last firmware error type is the last report's type from 28 to 34; the dialogs show it, or
//   the failed firmware description (29) when none came.
// - A factory reset is under way from the window's setFactoryReset(true) until it sets it back;
//   formatted() continues it (golf marker, then the reinstall) only while it is.
// - The Bluetooth-only update is downloaded once per startBleUpdateDownload and written once; the
//   watch's writes are heard only while that write is pending, and an empty download writes
//   nothing.
// - reboot() with a music manager waits for its eject; the caller asks for the eject. The reboot
//   request object is a child of this flow until it has gone out.
// Lives on the GUI thread; the checker, the updater and the reboot requests are its children.
class WatchFirmwareFlow : public QObject
{
    Q_OBJECT
public:
    using Info = FirmwareChecker::FirmwareUpdateInfo;

    WatchFirmwareFlow(const WatchRecord& aWatch, Tether* aTether, QObject* aParent);
    ~WatchFirmwareFlow() override;

    // The window hears their results directly.
    FirmwareChecker* checker() const;
    FirmwareUpdater* updater() const;

    // Checks the firmware that the watch's configuration names.
    void check();
    const Info& info() const;
    void setInfo(const Info& aInfo);

    enum Readiness
    {
        READY,
        CHECKING,  // logged under aWhere: the window waits for the check
        UNKNOWN  // the last check could not read the firmware: the user must be told
    };
    Readiness readiness(const char* aWhere) const;
    // Installs the last check's firmware; with Bluetooth, its memory is cleared first.
    void startUpdate(bool aWithBluetooth);
    bool isUpdating() const;

    void noteErrorReport(int aType);
    int lastErrorType() const;
    int errorTypeToShow() const;

    bool factoryReset() const;
    void setFactoryReset(bool aUnderWay);
    void format();
    // The watch was formatted: true when a factory reset goes on to the reinstall; a golf watch
    // then first gets the marker that offers its courses again on the next connection.
    bool formatted();
    // True when the restart waits for the music manager's eject, which the caller then asks for.
    bool reboot(MusicManager* aEjectingMusic);

    void startBleUpdateDownload();
    void onDownloadBleUpdateReply(INetworkRequest* aRequest);
    void onWrittenBleUpdate(const SessionID& aID, const QString& aFileId);

    // What the window does after a check of its watch's firmware, shown on aPage.
    enum CheckStep
    {
        CHECK_PAYLOADS,  // a golf update waited for this answer
        IGNORE_UNTIL_RESET,  // the firmware is unknown
        OFFER_UPDATE,
        WAIT_FOR_CHARGING,
        BLUETOOTH_UPDATE,
        NOTHING
    };
    struct Checked
    {
        CheckStep step;
        QString line;  // what the window logs; empty for none
        bool recoveryStepNext;  // the recovery's force commands are looked at next
    };
    static QString describe(const Info& aInfo);
    static Checked afterCheck(const Info& aInfo, int aPage);

    // What the window does after an update's result.
    enum UpdateStep
    {
        WAIT_FOR_PAYLOADS,
        CONTINUE_MAPS,
        REBOOT,
        WATCH_LOST,
        NETWORK_PROBLEM,
        OTHER_PROBLEM
    };
    struct Updated
    {
        UpdateStep step;
        QString line;
    };
    static Updated afterUpdate(int aResult, bool aGolfUpdate, bool aMapsPending);

    // The confirmation texts of the resets, by the button pressed and the kind of watch.
    enum ResetRequest
    {
        WATCH_TAB_RESET,
        INTERNAL_VOLUME_FORMAT,
        FULL_RESET
    };
    static QString resetText(ResetRequest aRequest, const FitnessDeviceInfo& aDevice);

private:
    const WatchRecord& iWatch;
    Tether* iTether;
    FirmwareChecker* iChecker;
    FirmwareUpdater* iUpdater;
    Info iInfo;
    int iLastErrorType = 0;
    bool iFactoryReset = false;
};
