#pragma once

#include <QString>

// Start at login. The value named applicationExeName() in Registry.ini
// (SystemConfig::GetRegistryPath) holds the program's path; while it is set, an XDG autostart
// entry, autostart/StridelyDesk.desktop in the user's configuration folder ($XDG_CONFIG_HOME,
// ~/.config), starts that path at login. Both are set and removed together.
class StartAtLogin
{
public:
    static QString entryPath();
    // The value; empty when there is none.
    static QString value();
    // The value names this program file: its file name is the running executable's.
    static bool isOn();
    // Sets the value to the program's path (native separators) and writes the entry. False when
    // either could not be written, or the path cannot stand in an entry (a control character).
    static bool set(const QString& aProgram);
    // Removes the value and the entry; false when either is still there.
    static bool remove();
    // The entry's Exec line for the program: the path as one quoted argument.
    static QString execLine(const QString& aProgram);
};
