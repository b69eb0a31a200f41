#pragma once

#include "Tether/FitnessDeviceInfo.h"

#include <QString>

// The watch window's decisions of page and mode, as functions of plain records of what it knows:
// no widget, no state, no side effect. The window gathers the record, asks, logs the answer's line
// and carries it out; each rule is tested as a table of records.
class WatchPageRules
{
public:
    WatchPageRules() = delete;

    // The pages that keep a restart waiting and make the window not idle: empty, getting the
    // configuration, transferring, preparing golf, rebooting.
    static bool isBusyPage(int aPage);

    // The configuration service answered: the problem page that stops the watch here, if any.
    struct Configured
    {
        bool recovery = false;
        FitnessDeviceInfo::VolAction internalVolume = FitnessDeviceInfo::VOL_ACTION_NONE;
        FitnessDeviceInfo::VolAction externalVolume = FitnessDeviceInfo::VOL_ACTION_NONE;
        bool stridelyEnabled = false;  // the sports service's exporter is on
    };
    struct Stop
    {
        int page = -1;  // -1: no problem, the watch goes on to its transfers
        int mode = 0;
    };
    static Stop afterConfiguration(const Configured& aWatch);

    // The export tab's page once the watch is configured.
    enum ExportPage
    {
        GOLF_EXPORTS,
        WEB_EXPORTERS,
        EXPORTER_LIST
    };
    static ExportPage exportPage(bool aGolfWatch, bool aWebExporterManagement);

    // The configuration problem's page: the service is unavailable; the address is not the default
    // one (the page offers to go back to it); or the default address itself failed.
    static int configProblemPage(bool aUnavailable, const QString& aUrl, const QString& aDefaultUrl);

    // Charging: the update offer while one is available, else ready (charging while the battery is
    // polled) or ready and charged.
    static int chargingPage(bool aUpdateAvailable, bool aBatteryPolled);

    // After a transfer step: the first of the rules that applies.
    struct Transfer
    {
        bool configured = false;  // the window has the watch's configuration service
        int mode = 0;
        bool golfUpdate = false;
        bool golfMapsPending = false;
        bool checkingFirmware = false;
        bool firmwareKnown = false;  // the last firmware check read the configuration
        bool updateAvailable = false;
        bool golfWatch = false;
        bool fixMaps = false;
        bool payloadsReceived = false;
        bool forceCourseUpdates = false;
        bool reReadingCourseSummary = false;
        int stepFilesExpected = 0;
        int stepFilesReceived = 0;
        bool stepUploadsOpen = false;
        int activitiesLeft = 0;
    };
    enum TransferStep
    {
        NOT_CONFIGURED,
        REFUSED,
        GOLF_UPDATE_ACTIVE,
        WAIT_FOR_FIRMWARE_CHECK,
        PAYLOADS_FIRMWARE_UNKNOWN,
        PAYLOADS_UPDATE_OFFERED,
        WRITE_PAYLOADS,
        FIX_MAPS,
        GOLF_FIRMWARE_UNKNOWN,
        GOLF_UPDATE_OFFERED,
        READ_COURSE_SUMMARY_AGAIN,
        COURSE_SUMMARY_BEING_READ,
        ALL_DONE,
        STILL_EXPORTING,
        STEP_FILES_LEFT
    };
    struct Decision
    {
        TransferStep step;
        QString line;  // what the window logs
    };
    static Decision afterTransfer(const Transfer& aTransfer);

    // A fatal error report's problem page.
    enum FatalProblem
    {
        COURSE_INDEX_PROBLEM,
        CONFIG_PROBLEM,
        STRIDELY_PROBLEM
    };
    static FatalProblem fatalProblem(int aErrorType);
    // The type an error report is shown and sent as: golf watches have exchange errors of their own,
    // and a refused sign-in has a type of its own.
    static int adjustedErrorType(int aErrorType, bool aGolfWatch, bool aSignInRefused);

    // The server flag and window title of a configuration, from its environment and program.
    struct Server
    {
        bool prod = false;
        bool preprod = false;
        bool beta = false;
        QString program;
        QString environment;  // the "env" value
    };
    struct ServerLook
    {
        QString flag;
        QString title;  // empty: the title stays
    };
    static ServerLook serverLook(const Server& aServer);
};
