/*
 * Decides which page and mode the watch window shows, from plain records it is handed. Each
 * function reads only its arguments and the page and mode constants, returns a value and changes
 * nothing. The window gathers a record, calls the rule, logs any line it gets back and acts on the
 * answer. afterTransfer is an ordered chain in which the first test that holds decides.
 * adjustedErrorType and fatalProblem map error type numbers.
 */
#include "WatchWindow/WatchPageRules.h"

#include "WatchWindow/WatchWindowStates.h"

namespace
{
// Error types with a treatment of their own.
const int GOLF_COURSE_INDEX_ERROR = 21;
const int CONFIG_SERVICE_FAILED = 101;
const int CONFIG_ERROR = 111;

// The problem page of a volume action: 1 asks for a restart, 2 for a format, 3 cannot be mended.
int volumeProblemPage(FitnessDeviceInfo::VolAction aAction, int aFormatPage)
{
    // Any action outside the three, VOL_ACTION_NONE included, yields -1, the same "no page" value
    // that Stop uses.
    switch (aAction)
    {
    case FitnessDeviceInfo::VOL_ACTION_1: return page_tryReboot;
    case FitnessDeviceInfo::VOL_ACTION_2: return aFormatPage;
    case FitnessDeviceInfo::VOL_ACTION_3: return page_volBroken;
    default: return -1;
    }
}
}

bool WatchPageRules::isBusyPage(int aPage)
{
    return aPage == page_null || aPage == page_getting_config || aPage == page_transferring
           || aPage == page_prepare_golf || aPage == page_rebooting;
}

WatchPageRules::Stop WatchPageRules::afterConfiguration(const Configured& aWatch)
{
    Stop stop;
    // Only one page is chosen, in priority order: recovery beats both volumes, and the internal
    // volume beats the external one. The exporter check runs only when neither volume has an
    // action. For example, recovery together with internal action 2 gives page_recovery, not the
    // format page.
    if (aWatch.recovery)
        stop.page = page_recovery;
    else if (aWatch.internalVolume != FitnessDeviceInfo::VOL_ACTION_NONE)
        stop.page = volumeProblemPage(aWatch.internalVolume, page_intVolFormat);
    else if (aWatch.externalVolume != FitnessDeviceInfo::VOL_ACTION_NONE)
        stop.page = volumeProblemPage(aWatch.externalVolume, page_extVolFormat);
    else if (!aWatch.stridelyEnabled)
        stop.page = page_stridelyNotRegistered;
    // The mode is set only together with a page: NOTREGISTERED for the exporter page, PROBLEM for
    // the recovery and volume pages. With no page it stays 0.
    if (stop.page >= 0)
        stop.mode = stop.page == page_stridelyNotRegistered ? NOTREGISTERED : PROBLEM;
    return stop;
}

WatchPageRules::ExportPage WatchPageRules::exportPage(bool aGolfWatch, bool aWebExporterManagement)
{
    // A golf watch gets the golf page whatever the web exporter flag says.
    if (aGolfWatch)
        return GOLF_EXPORTS;
    return aWebExporterManagement ? WEB_EXPORTERS : EXPORTER_LIST;
}

int WatchPageRules::configProblemPage(bool aUnavailable, const QString& aUrl, const QString& aDefaultUrl)
{
    if (aUnavailable)
        return page_configUnavailable;
    // This is an exact string comparison: any difference from the default address, even a trailing
    // slash, gives the issue page, which offers the default.
    return aUrl != aDefaultUrl ? page_configIssue : page_configFatal;
}

int WatchPageRules::chargingPage(bool aUpdateAvailable, bool aBatteryPolled)
{
    if (aUpdateAvailable)
        return page_criticalUpdate;
    return aBatteryPolled ? page_ready : page_ready_2;
}

WatchPageRules::Decision WatchPageRules::afterTransfer(const Transfer& t)
{
    // Each test returns, so the order is the priority: the configuration, the blocking modes, a
    // running golf update, pending map files, the golf-watch checks, then step files and
    // activities.
    if (!t.configured)
        return {NOT_CONFIGURED, QStringLiteral("Watch not CONFIGURED => dont move to exporting")};
    if (t.mode == TIMEDOUT || t.mode == PROBLEM || t.mode == NOTREGISTERED)
        return {REFUSED, QStringLiteral("Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting")};
    if (t.golfUpdate)
        return {GOLF_UPDATE_ACTIVE, QStringLiteral("Global update still active => dont move to exporting")};
    // Pending map files are tested before the golf-watch block, so while they wait, fixMaps and
    // the course-summary re-read are not consulted.
    if (t.golfMapsPending)
    {
        if (t.checkingFirmware)
            return {WAIT_FOR_FIRMWARE_CHECK, QStringLiteral("Dont process payloads. Waiting to check firmware update")};
        if (!t.firmwareKnown)
            return {PAYLOADS_FIRMWARE_UNKNOWN,
                    QStringLiteral("Dont process payloads. Don't know if firmware up to date")};
        if (t.updateAvailable)
            return {PAYLOADS_UPDATE_OFFERED, QStringLiteral("Dont process payloads. Firmware update available")};
        return {WRITE_PAYLOADS, QStringLiteral("Process golf payloads")};
    }
    if (t.golfWatch)
    {
        // A golf watch that passes every test in this block falls through to the step-file count
        // below.
        if (t.fixMaps)
            return {FIX_MAPS, QStringLiteral("Golf maps need fixed")};
        if (!t.firmwareKnown)
            return {GOLF_FIRMWARE_UNKNOWN, QStringLiteral("Can't goto exporting. Don't know if firmware up to date")};
        if (t.updateAvailable)
            return {GOLF_UPDATE_OFFERED, QStringLiteral("Firmware update => Don't allow golf updates")};
        if (t.payloadsReceived && t.forceCourseUpdates)
            return {READ_COURSE_SUMMARY_AGAIN, QStringLiteral("Payloads done => re-read course summary")};
        if (t.reReadingCourseSummary)
            return {COURSE_SUMMARY_BEING_READ, QStringLiteral("Still active course summary re-read")};
    }
    // Step files count as done only when no upload is open and at least the expected number has
    // arrived. For example, 5 expected, 3 received, uploads open and 2 activities left gives
    // STEP_FILES_LEFT with "Activities:2 StepFiles:2 remaining (still uploading)".
    const bool stepFilesDone = !t.stepUploadsOpen && t.stepFilesReceived >= t.stepFilesExpected;
    // An activitiesLeft of zero or less means no activities remain.
    if (stepFilesDone && t.activitiesLeft <= 0)
        return {ALL_DONE, QStringLiteral("Activities and Steps done => switch to CHARGING")};
    if (stepFilesDone)
        return {STILL_EXPORTING, QStringLiteral("%1 activities still exporting").arg(t.activitiesLeft)};
    return {STEP_FILES_LEFT, QStringLiteral("Activities:%1 StepFiles:%2 remaining (%3 uploading)")
                                 .arg(t.activitiesLeft)
                                 .arg(t.stepFilesExpected - t.stepFilesReceived)
                                 .arg(t.stepUploadsOpen ? QStringLiteral("still") : QStringLiteral("not"))};
}

WatchPageRules::FatalProblem WatchPageRules::fatalProblem(int aErrorType)
{
    // Only types 21, 101 and 111 are singled out; every other type, unknown ones included, goes to
    // the sports-service problem.
    if (aErrorType == GOLF_COURSE_INDEX_ERROR)
        return COURSE_INDEX_PROBLEM;
    if (aErrorType == CONFIG_SERVICE_FAILED || aErrorType == CONFIG_ERROR)
        return CONFIG_PROBLEM;
    return STRIDELY_PROBLEM;
}

int WatchPageRules::adjustedErrorType(int aErrorType, bool aGolfWatch, bool aSignInRefused)
{
    int type = aErrorType;
    // The manifest and course-summary errors have golf types of their own.
    if (aGolfWatch && type >= 18 && type <= 20)
        type += 3;
    if (!aSignInRefused)
        return type;
    // Types without a case here keep their value even when sign-in was refused.
    switch (type)
    {
    case 11: return 94;
    case 13: return 95;
    case 15: return 96;
    case 21: return 97;
    default: return type;
    }
}

WatchPageRules::ServerLook WatchPageRules::serverLook(const Server& aServer)
{
    ServerLook look;
    // The test flag is the fall-back for a configuration that is neither production nor
    // pre-production.
    look.flag = QStringLiteral(":/serverFlags/resources/serverFlags/test.png");
    if (aServer.prod || aServer.preprod)
        look.flag = aServer.beta ? QStringLiteral(":/serverFlags/resources/serverFlags/beta.png")
                                 : QStringLiteral(":/serverFlags/resources/serverFlags/production.png");
    // Pre-production counts as not production here, so it gets an "ENV=" title while still showing
    // the beta or production flag. Production without beta leaves the title empty, which keeps the
    // window's title.
    if (!aServer.prod)
        look.title = QStringLiteral("ENV=%1").arg(aServer.environment);
    else if (aServer.beta)
        look.title = QStringLiteral("(%1)").arg(aServer.program);
    return look;
}
