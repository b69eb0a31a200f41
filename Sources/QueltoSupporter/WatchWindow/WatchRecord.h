#pragma once

#include "WatchWindow/WatchWindowStates.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QString>

class ConfigService;
class Preferences;
class RetryUploader;

// What the watch window knows of its watch and its own state, in one place: the window writes it,
// its helpers read it (each holds a const reference), so that they never see a stale copy. The
// pointers are the window's; a helper never keeps one beyond the call it reads it in.
struct WatchRecord
{
    explicit WatchRecord(const SessionID& aSession) : session(aSession) {}

    QString muid() const { return QString::fromStdWString(session.getUniqueWString()); }

    SessionID session;
    // The watch's preferences; null until the preferences file arrived, and after a release.
    Preferences* preferences = nullptr;
    // The watch's configuration service, made once the watch is described.
    ConfigService* configService = nullptr;
    FitnessDeviceInfo device;
    bool recoveryMode = false;
    int mode = INITIAL;
    // Handed in by the shell; may stay null.
    RetryUploader* retryUploader = nullptr;
};
