#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// An ini file held in memory: "[Section]" lines and "Key=Value" lines below them, UTF-8. Values
// are kept as written (no quoting or escaping), so that a text read back equals the text set;
// a value with a line break is refused. Copyable; the owner decides when to read and write.
class IniFile
{
public:
    IniFile();

    // Replaces the contents by the file's; a missing file gives an empty ini and true.
    bool Load(const QString& path);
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
};
