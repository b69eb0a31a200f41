#pragma once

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
};
