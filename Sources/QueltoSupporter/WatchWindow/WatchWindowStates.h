#pragma once

// The status page shown in the watch window's status stack; the order is the stack's.
enum WatchWindowPage
{
    page_null = 0,
    page_getting_config,
    page_transferring,
    page_ready,
    page_ready_2,
    page_prepare_golf,
    page_fix_maps,
    page_fix_course_index,
    page_update,
    page_criticalUpdate,
    page_rebooting,
    page_networkIssue,
    page_configIssue,
    page_configFatal,
    page_configUnavailable,
    page_stridelyIssue,
    page_watchError,
    page_recovery,
    page_volBroken,
    page_intVolFormat,
    page_extVolFormat,
    page_tryReboot,
    page_stridelyNotRegistered
};

// What the watch window is busy with; it decides which later requests it refuses.
enum WatchWindowMode
{
    INITIAL = 0,
    CHARGING = 3,
    UPDATING = 4,
    EXPORTING = 6,
    TIMEDOUT = 7,
    PROBLEM = 8,
    NOTREGISTERED = 9
};
