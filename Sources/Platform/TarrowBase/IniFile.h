#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// An ini file held in memory: "[Section]" lines and "Key=Value" lines below them, UTF-8. Values
// are kept as written (no quoting or escaping), so that a text read back equals the text set;
// a value with a line break is refused. Copyable; the owner decides when to read and write.
// A line that is none of these (nor empty, nor a ';' or '#' comment) is left out and its number
// kept in UnreadLines, so that the owner can say so and not write over what it could not read.
class IniFile
{
public:
    // A preferences file is a few KiB; a larger one is not read at all.
    static constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;

    IniFile();

    // Replaces the contents by the file's; a missing file gives an empty ini and true. False, with
    // an empty ini and LoadProblem saying why, when the file cannot be read or is larger than
    // MAX_FILE_BYTES (read no further than that).
    bool Load(const QString& path);
    // Why the last Load left out the whole file; empty when it did not.
    QString LoadProblem() const;
    // The numbers (from 1) of the lines that the last Load or Parse left out, in order.
    QList<int> UnreadLines() const;
    // Writes the whole file at once (a failed write leaves the old file).
    bool Save(const QString& path) const;
    void Parse(const QByteArray& text);
    QByteArray ToText() const;

    bool GetKeyValue(const QString& section, const QString& key, QString& value) const;
    bool SetKeyValue(const QString& section, const QString& key, const QString& value);
    void RemoveKey(const QString& section, const QString& key);
    QStringList GetSections() const;
    QStringList GetKeys(const QString& section) const;
    bool IsEmpty() const;

    static bool ToBool(const QString& text);
    static QString ToString(bool value);

    bool operator==(const IniFile& other) const { return iSections == other.iSections; }
    bool operator!=(const IniFile& other) const { return !(*this == other); }

private:
    QMap<QString, QMap<QString, QString>> iSections;
    QString iLoadProblem;
    QList<int> iUnreadLines;
};
