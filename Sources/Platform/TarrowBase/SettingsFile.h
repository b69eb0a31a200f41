#pragma once

#include <QString>

class QSettings;

// What stands between a hand-edited settings file (QSettings ini format) and the program. A file
// that is too large, holds NUL bytes or does not parse is ignored whole; a switch or number whose
// text is not one is ignored alone and its default stays. Every refusal is logged with the file
// and the key, never with a value: the file holds consumer secrets. Nothing here writes the file.
class SettingsFile
{
public:
    // A settings file is a few KiB; anything larger is not one, and is not read to find that out.
    static constexpr qint64 MAX_BYTES = 1024 * 1024;

    // Why the whole file cannot be used; empty when it can, or when there is none. Reads at most
    // MAX_BYTES + 1 bytes before QSettings is let at it.
    static QString problem(const QString& path);
    // problem(), logged under "where" when there is one; true when the file can be used.
    static bool check(const QString& path, const char* where);

    // A switch: true/false, 1/0, yes/no or on/off, in any case. An absent key leaves the value.
    static bool readSwitch(QSettings& settings, const QString& key, bool& value);
    // A whole number in the C locale within [lowest, highest].
    static bool readNumber(QSettings& settings, const QString& key, qint64 lowest, qint64 highest, qint64& value);
    static bool readInt(QSettings& settings, const QString& key, int& value);

    // The log line of a key refused: the file, the group and key, and why.
    static void logIgnoredKey(const QSettings& settings, const QString& key, const QString& why);
};
