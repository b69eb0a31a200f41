#pragma once

// What the tray controller keeps of each watch, in two records keyed by the watch's session:
// - ConnectedWatch lives from the session's creation to its end and is erased whole when the
//   watch leaves; nothing of it is looked at once the watch is gone.
// - KeptWatch outlives the session for the whole run, so that a watch plugged in again finds its
//   preserved configuration address, its last profile and its retry uploader.
// The windows, the first-use service and the progress timer are released by the controller's
// close operations before a record lets go of them; the retry uploaders are the controller's
// children.
#include "Stowage/UserProfile.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QString>

#include <optional>

class ConfigService;
class DialogFirstUseWatch;
class GetProgressTimer;
class RetryUploader;
class WatchMainWindow;

// A watch's state in the controller, from its session's creation to a fatal error. The numbers
// are the ones the log and the program-update check speak of.
enum class WatchState
{
    Created = 0,  // no device information yet
    DeviceInfo = 1,  // waiting for the configuration or the program-update check
    Recovery = 2,
    FirstUse = 3,
    Charging = 4,  // normal use
    Updating = 5,  // firmware update
    Jobs = 6,  // file transfers running
    Exporting = 7,
    Fatal = 8,
};

struct ConnectedWatch
{
    WatchState iSessionState = WatchState::Created;
    // Absent until the session describes the watch.
    std::optional<FitnessDeviceInfo> iDeviceInfo;
    WatchMainWindow* iWatchWindow = nullptr;
    GetProgressTimer* iProgressTimer = nullptr;
    // Absent until the content hub has read the watch's preferences file.
    std::optional<PreferenceData> iPreferenceData;
    DialogFirstUseWatch* iFirstUseWindow = nullptr;
};

// The address a watch's configuration came from, kept when it differs from the application's,
// and the first-use configuration service made for it (null until made).
struct PreservedConfig
{
    QString url;
    ConfigService* configService = nullptr;
};

struct KeptWatch
{
    RetryUploader* iRetryUploader = nullptr;
    std::optional<UserProfile> iUserProfile;
    std::optional<PreservedConfig> iPreservedConfigUrl;
};
