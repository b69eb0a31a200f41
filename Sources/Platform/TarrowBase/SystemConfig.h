#pragma once

#include <QString>

// The program's system configuration: switches and settings that the libraries ask for.
// Static and safe to read from any thread; the desktop shell sets the values at start-up.
class SystemConfig
{
public:
    // Whether the watch families keep their settings behind the watch's REST interface.
    static bool IsPellamRestEnabled();
    static bool IsTaviRestEnabled();
    static void SetPellamRestEnabled(bool enabled);
    static void SetTaviRestEnabled(bool enabled);

    // Product name, operating-system version and processor architecture of this computer.
    static void GetSystemInfo(QString& product, QString& osVersion, QString& architecture);
    // Time-out of anonymous uploads in seconds; 0 when none was set.
    static int GetUploadTimeoutSecs();
    static void SetUploadTimeoutSecs(int seconds);
};
