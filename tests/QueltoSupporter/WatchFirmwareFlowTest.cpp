// The watch window's firmware flow on its own: what a check's result and an update's result lead
// to, and the firmware error the dialogs name.
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchRecord.h"

#include "TarrowServices/UpdateResult.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
using Flow = WatchFirmwareFlow;

// The watch version is always 4.5.6 and the latest defaults to the same, so only a different
// aLatest makes the versions differ.
Flow::Info checked(bool aConfigRead, bool aUpdate, bool aBluetooth = false, const char* aLatest = "4.5.6")
{
    Flow::Info info;
    info.configRead = aConfigRead;
    info.updateAvailable = aUpdate;
    info.bleUpdateRequired = aBluetooth;
    info.watchVersion = QStringLiteral("4.5.6");
    info.latestVersion = QLatin1String(aLatest);
    return info;
}
}

TEST(WatchFirmwareFlow, ACheckLeadsToTheUpdateOfferTheBluetoothUpdateOrNothing)
{
    struct Case
    {
        const char* name;
        Flow::Info info;
        int page;
        Flow::CheckStep step;
        bool recoveryNext;
    };
    // Each case pairs a check result with the page the window was on: an unread config on the
    // course page checks payloads, and on the ready page with Bluetooth it waits for a reset.
    const Case cases[] = {
        {"a course update waited", checked(false, true), page_prepare_golf, Flow::CHECK_PAYLOADS, false},
        {"firmware unknown", checked(false, true, true), page_ready, Flow::IGNORE_UNTIL_RESET, false},
        {"charging", checked(true, true), page_ready, Flow::OFFER_UPDATE, true},
        {"charged", checked(true, true), page_ready_2, Flow::OFFER_UPDATE, true},
        {"still transferring", checked(true, true, true), page_transferring, Flow::WAIT_FOR_CHARGING, true},
        {"only Bluetooth", checked(true, false, true), page_ready, Flow::BLUETOOTH_UPDATE, true},
        // The newer firmware brings its Bluetooth part itself.
        {"Bluetooth with another version", checked(true, false, true, "4.6.0"), page_ready, Flow::NOTHING, true},
        {"up to date", checked(true, false), page_recovery, Flow::NOTHING, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Flow::Checked result = Flow::afterCheck(c.info, c.page);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.recoveryStepNext, c.recoveryNext);
    }
    // A latest version unlike the watch's 4.5.6 is described as NEWER, and an unread config as a
    // problem.
    EXPECT_EQ(Flow::describe(checked(true, true, false, "4.6.0")), QStringLiteral("Firmware 4.6.0 available (NEWER)"));
    EXPECT_EQ(Flow::describe(checked(false, false)), QStringLiteral("Problem checking available firmware"));
}

TEST(WatchFirmwareFlow, AnUpdatesResultLeadsToTheRestartOrAProblem)
{
    struct Case
    {
        int result;
        bool golfUpdate;
        bool mapsPending;
        Flow::UpdateStep step;
    };
    // OK without a course update reboots whatever maps are pending; with one, pending maps decide
    // between continuing and waiting. Each error result maps to its own step whatever the flags.
    const Case cases[] = {
        {UpdateResult::OK, false, true, Flow::REBOOT},
        {UpdateResult::OK, true, false, Flow::WAIT_FOR_PAYLOADS},
        {UpdateResult::OK, true, true, Flow::CONTINUE_MAPS},
        {UpdateResult::WATCH_ERROR, true, true, Flow::WATCH_LOST},
        {UpdateResult::NETWORK_ERROR, false, false, Flow::NETWORK_PROBLEM},
        {UpdateResult::OTHER_ERROR, false, false, Flow::OTHER_PROBLEM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(Flow::afterUpdate(c.result, c.golfUpdate, c.mapsPending).step, c.step);
    }
}

TEST(WatchFirmwareFlow, TheDialogsNameTheLastFirmwareErrorReported)
{
    WatchRecord watch(SessionID(L"MUID-FIRMWARE"));
    // Null collaborators: only the record is used by the calls below.
    Flow flow(watch, nullptr, nullptr);
    LogCapture log;
    // Nothing checked yet: the firmware is unknown, and the failed description is what the user hears of.
    EXPECT_EQ(flow.readiness("here"), Flow::UNKNOWN);
    // Before any report, type 29 is shown.
    EXPECT_EQ(flow.errorTypeToShow(), 29);
    flow.noteErrorReport(31);
    flow.noteErrorReport(35);  // no firmware error
    flow.noteErrorReport(27);
    // After 31, 35 and 27, the type shown is still 31, even though 27 came later.
    EXPECT_EQ(flow.errorTypeToShow(), 31);
    flow.setInfo(checked(true, false));
    EXPECT_EQ(flow.readiness("here"), Flow::READY);
    // Readiness logs nothing under the given name, either before or after the info is set.
    EXPECT_TRUE(log.texts(QStringLiteral("here")).isEmpty());
    // Only a reset under way goes on after a format.
    EXPECT_FALSE(flow.formatted());
    // formatted() turns true only once setFactoryReset(true) is called.
    flow.setFactoryReset(true);
    EXPECT_TRUE(flow.formatted());
}
