#pragma once

#include "TarrowBase/IniFile.h"

#include <QString>

// The program's preferences file "prefs.ini" in the user-data folder. Static and safe from any
// thread. Reads come from a copy in memory, loaded at first use and again whenever the user-data
// folder changes or Reload is called; writes go to the copy and then to the file at once. A file
// that could not be read, wholly or in some lines, is logged at load and never written over: the
// copy takes the changes for this run, the file stays as the user left it.
class TarrowIni
{
public:
    static QString GetFileName();
    static bool GetKeyValue(const QString& section, const QString& key, QString& value);
    // False when the value cannot be kept (see IniFile) or the file cannot (or must not) be written.
    static bool SetKeyValue(const QString& section, const QString& key, const QString& value);
    static bool WritePreferences();
    static IniFile GetPreferences();
    // Replaces the whole preferences; the locale service then takes their "Environment"/"Locale".
    static bool SetPreferences(const IniFile& preferences);
    // Reads the file again (another process or a test changed it).
    static void Reload();
};
