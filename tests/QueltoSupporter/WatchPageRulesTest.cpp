// The watch window's page and mode decisions as tables of what the window knows: the rules after a
// transfer step, the stop after the configuration, and the configuration problem's page.
#include "WatchWindow/WatchPageRules.h"
#include "WatchWindow/WatchWindowStates.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Rules = WatchPageRules;

// A configured plain watch whose transfers are done.
Rules::Transfer done()
{
    // A baseline that passes every rule and ends at ALL_DONE. Each case below changes only the
    // fields it needs.
    Rules::Transfer t;
    t.configured = true;
    t.mode = CHARGING;
    t.firmwareKnown = true;
    return t;
}

// One case: a change to the baseline, and the step and log line afterTransfer must give.
struct TransferCase
{
    const char* name;
    std::function<void(Rules::Transfer&)> change;
    Rules::TransferStep step;
    const char* line;
};
}

TEST(WatchPageRules, TheFirstRuleThatAppliesAfterATransferStep)
{
    // The rules are checked in order and the first that applies wins. "not configured" also sets
    // TIMEDOUT but gets NOT_CONFIGURED, and "timed out" also sets golfUpdate but gets REFUSED.
    const TransferCase cases[] = {
        {"not configured",
         [](Rules::Transfer& t) {
             t.configured = false;
             t.mode = TIMEDOUT;
         },
         Rules::NOT_CONFIGURED, "Watch not CONFIGURED => dont move to exporting"},
        {"timed out",
         [](Rules::Transfer& t) {
             t.mode = TIMEDOUT;
             t.golfUpdate = true;
         },
         Rules::REFUSED, "Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting"},
        {"not registered", [](Rules::Transfer& t) { t.mode = NOTREGISTERED; }, Rules::REFUSED,
         "Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting"},
        {"updating is no refusal", [](Rules::Transfer& t) { t.mode = UPDATING; }, Rules::ALL_DONE,
         "Activities and Steps done => switch to CHARGING"},
        {"course update",
         [](Rules::Transfer& t) {
             t.golfUpdate = true;
             t.golfMapsPending = true;
         },
         Rules::GOLF_UPDATE_ACTIVE, "Global update still active => dont move to exporting"},
        {"payloads while checking",
         [](Rules::Transfer& t) {
             // A firmware check in progress wins over the unknown firmware that would otherwise
             // give PAYLOADS_FIRMWARE_UNKNOWN.
             t.golfMapsPending = true;
             t.checkingFirmware = true;
             t.firmwareKnown = false;
         },
         Rules::WAIT_FOR_FIRMWARE_CHECK, "Dont process payloads. Waiting to check firmware update"},
        {"payloads, firmware unknown",
         [](Rules::Transfer& t) {
             t.golfMapsPending = true;
             t.firmwareKnown = false;
         },
         Rules::PAYLOADS_FIRMWARE_UNKNOWN, "Dont process payloads. Don't know if firmware up to date"},
        {"payloads, update offered",
         [](Rules::Transfer& t) {
             t.golfMapsPending = true;
             t.updateAvailable = true;
         },
         Rules::PAYLOADS_UPDATE_OFFERED, "Dont process payloads. Firmware update available"},
        {"payloads on any watch",
         [](Rules::Transfer& t) {
             // Pending payloads are written even on a watch that is not a golf watch, and they
             // come before fixMaps.
             t.golfMapsPending = true;
             t.fixMaps = true;
         },
         Rules::WRITE_PAYLOADS, "Process golf payloads"},
        {"golf maps to fix",
         [](Rules::Transfer& t) {
             // On a golf watch, maps to fix come ahead of unknown firmware.
             t.golfWatch = true;
             t.fixMaps = true;
             t.firmwareKnown = false;
         },
         Rules::FIX_MAPS, "Golf maps need fixed"},
        {"golf, firmware unknown",
         [](Rules::Transfer& t) {
             t.golfWatch = true;
             t.firmwareKnown = false;
         },
         Rules::GOLF_FIRMWARE_UNKNOWN, "Can't goto exporting. Don't know if firmware up to date"},
        {"golf, update offered",
         [](Rules::Transfer& t) {
             t.golfWatch = true;
             t.updateAvailable = true;
         },
         Rules::GOLF_UPDATE_OFFERED, "Firmware update => Don't allow golf updates"},
        {"golf, payloads written",
         [](Rules::Transfer& t) {
             t.golfWatch = true;
             t.payloadsReceived = true;
             t.forceCourseUpdates = true;
         },
         Rules::READ_COURSE_SUMMARY_AGAIN, "Payloads done => re-read course summary"},
        {"golf, payloads written, no forced update",
         [](Rules::Transfer& t) {
             // Payloads received without forced course updates skip the re-read and end at
             // ALL_DONE.
             t.golfWatch = true;
             t.payloadsReceived = true;
         },
         Rules::ALL_DONE, "Activities and Steps done => switch to CHARGING"},
        {"golf, summary read again",
         [](Rules::Transfer& t) {
             t.golfWatch = true;
             t.reReadingCourseSummary = true;
         },
         Rules::COURSE_SUMMARY_BEING_READ, "Still active course summary re-read"},
        {"a plain watch ignores golf flags",
         [](Rules::Transfer& t) {
             // Without golfWatch, fixMaps and unknown firmware are both passed over.
             t.fixMaps = true;
             t.firmwareKnown = false;
         },
         Rules::ALL_DONE, "Activities and Steps done => switch to CHARGING"},
        {"activities left",
         [](Rules::Transfer& t) {
             // With every step file received, only activities remain, and the line gives their
             // count of 2.
             t.activitiesLeft = 2;
             t.stepFilesExpected = 1;
             t.stepFilesReceived = 1;
         },
         Rules::STILL_EXPORTING, "2 activities still exporting"},
        {"step files left",
         [](Rules::Transfer& t) {
             // Remaining step files are expected minus received: 1 - 0 = 1, reported as still
             // uploading because an upload is open.
             t.activitiesLeft = 2;
             t.stepFilesExpected = 1;
             t.stepUploadsOpen = true;
         },
         Rules::STEP_FILES_LEFT, "Activities:2 StepFiles:1 remaining (still uploading)"},
        {"step upload open",
         [](Rules::Transfer& t) {
             // 2 - 3 gives -1. The open upload alone keeps this step, and the line reports the
             // negative difference as it is.
             t.stepFilesExpected = 2;
             t.stepFilesReceived = 3;
             t.stepUploadsOpen = true;
         },
         Rules::STEP_FILES_LEFT, "Activities:0 StepFiles:-1 remaining (still uploading)"},
        {"step files not read",
         [](Rules::Transfer& t) {
             // No upload is open but 3 - 1 = 2 files are still unread, so the line says not
             // uploading.
             t.stepFilesExpected = 3;
             t.stepFilesReceived = 1;
         },
         Rules::STEP_FILES_LEFT, "Activities:0 StepFiles:2 remaining (not uploading)"},
    };
    for (const TransferCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rules::Transfer transfer = done();
        c.change(transfer);
        // Both the chosen step and its log text are compared.
        const Rules::Decision decision = Rules::afterTransfer(transfer);
        EXPECT_EQ(decision.step, c.step);
        EXPECT_EQ(decision.line, QLatin1String(c.line));
    }
}

// afterConfiguration gives a stop page and mode. Page -1 with INITIAL means nothing stops the
// watch.
TEST(WatchPageRules, WhatStopsAWatchOnceConfigured)
{
    using V = FitnessDeviceInfo::VolAction;
    const V none = FitnessDeviceInfo::VOL_ACTION_NONE;
    struct Case
    {
        const char* name;
        bool recovery;
        V internal;
        V external;
        bool stridely;
        int page;
        int mode;
    };
    // Recovery comes first even with a broken internal volume. A restart of the internal volume
    // wins over the external one, and a volume problem is reported even when registration is off.
    const Case cases[] = {
        {"ready", false, none, none, true, -1, INITIAL},
        {"recovery first", true, FitnessDeviceInfo::VOL_ACTION_3, none, false, page_recovery, PROBLEM},
        {"internal restart", false, FitnessDeviceInfo::VOL_ACTION_1, FitnessDeviceInfo::VOL_ACTION_3, true,
         page_tryReboot, PROBLEM},
        {"internal format", false, FitnessDeviceInfo::VOL_ACTION_2, none, true, page_intVolFormat, PROBLEM},
        {"internal broken", false, FitnessDeviceInfo::VOL_ACTION_3, none, true, page_volBroken, PROBLEM},
        {"external format", false, none, FitnessDeviceInfo::VOL_ACTION_2, false, page_extVolFormat, PROBLEM},
        {"not registered", false, none, none, false, page_stridelyNotRegistered, NOTREGISTERED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rules::Configured watch;
        watch.recovery = c.recovery;
        watch.internalVolume = c.internal;
        watch.externalVolume = c.external;
        watch.stridelyEnabled = c.stridely;
        const Rules::Stop stop = Rules::afterConfiguration(watch);
        EXPECT_EQ(stop.page, c.page);
        EXPECT_EQ(stop.mode, c.mode);
    }
}

TEST(WatchPageRules, TheConfigurationProblemsPage)
{
    const QString standard = QStringLiteral("https://config.example/");
    // A true first argument gives configUnavailable whatever the addresses. Otherwise an address
    // other than the second one gives configIssue, and an equal one gives configFatal.
    EXPECT_EQ(Rules::configProblemPage(true, standard, standard), page_configUnavailable);
    EXPECT_EQ(Rules::configProblemPage(false, QStringLiteral("https://other.example/"), standard), page_configIssue);
    EXPECT_EQ(Rules::configProblemPage(false, standard, standard), page_configFatal);
    // Without a service nor a default address there is nothing to go back to.
    EXPECT_EQ(Rules::configProblemPage(false, QString(), QString()), page_configFatal);
    // An empty address against a non-empty one counts as different, so it gives configIssue rather
    // than configFatal.
    EXPECT_EQ(Rules::configProblemPage(false, QString(), standard), page_configIssue);
}
