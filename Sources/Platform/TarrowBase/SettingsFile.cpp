#include "TarrowBase/SettingsFile.h"

#include "TarrowBase/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <limits>

namespace
{
// The value as text; false when QSettings made a list of it (the text held a comma). Values set
// in this process come back with their own type, values read from the file as text.
bool valueText(QSettings& settings, const QString& key, QString& text)
{
    const QVariant value = settings.value(key);
    switch (value.type())
    {
    case QVariant::String:
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong: text = value.toString().trimmed(); return true;
    default: return false;
    }
}

// The words of a switch, in any case.
const char* const SWITCH_ON[] = {"true", "1", "yes", "on"};
const char* const SWITCH_OFF[] = {"false", "0", "no", "off"};

bool isOneOf(const QString& word, const char* const (&words)[4])
{
    for (const char* candidate : words)
        if (word.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}

QString SettingsFile::problem(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QString();
    if (file.size() > MAX_BYTES)
        return QStringLiteral("larger than %1 bytes").arg(MAX_BYTES);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    // Read with a bound too: the file may be growing, or not a plain file at all.
    const QByteArray text = file.read(MAX_BYTES + 1);
    if (text.size() > MAX_BYTES)
        return QStringLiteral("larger than %1 bytes").arg(MAX_BYTES);
    if (text.contains('\0'))
        return QStringLiteral("holds NUL bytes");
    // QSettings keeps one parse per path for the whole process and tells a format error to its
    // first reader only: a copy under a name of its own is parsed afresh. The copy holds the
    // secrets too, so it lies beside the file (owner-only, gone at once), not in a shared folder.
    const QFileInfo info(path);
    QTemporaryFile copy(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".check-XXXXXX"));
    const bool copied = copy.open() && copy.write(text) == text.size() && copy.flush();
    const QSettings settings(copied ? copy.fileName() : path, QSettings::IniFormat);
    // It reads at the first question, and only then knows its status.
    settings.allKeys();
    switch (settings.status())
    {
    case QSettings::NoError: return QString();
    case QSettings::AccessError: return QStringLiteral("cannot be read");
    case QSettings::FormatError: break;
    }
    return QStringLiteral("not in the ini format");
}

bool SettingsFile::check(const QString& path, const char* where)
{
    const QString why = problem(path);
    if (why.isEmpty())
        return true;
    Logger::LogWarning(where,
                       QStringLiteral(
                           "Ignored the whole settings file %1 (%2); the defaults stay, the file is left as it is")
                           .arg(path, why));
    return false;
}

bool SettingsFile::readSwitch(QSettings& settings, const QString& key, bool& value)
{
    if (!settings.contains(key))
        return false;
    QString text;
    if (valueText(settings, key, text) && (isOneOf(text, SWITCH_ON) || isOneOf(text, SWITCH_OFF)))
    {
        value = isOneOf(text, SWITCH_ON);
        return true;
    }
    logIgnoredKey(settings, key, QStringLiteral("not a switch"));
    return false;
}

bool SettingsFile::readNumber(QSettings& settings, const QString& key, qint64 lowest, qint64 highest, qint64& value)
{
    if (!settings.contains(key))
        return false;
    QString text;
    bool ok = false;
    // QString's conversion ignores the user's locale.
    const qint64 number = valueText(settings, key, text) ? text.toLongLong(&ok, 10) : 0;
    if (!ok)
    {
        logIgnoredKey(settings, key, QStringLiteral("not a whole number"));
        return false;
    }
    if (number < lowest || number > highest)
    {
        logIgnoredKey(settings, key, QStringLiteral("not from %1 to %2").arg(lowest).arg(highest));
        return false;
    }
    value = number;
    return true;
}

bool SettingsFile::readInt(QSettings& settings, const QString& key, int& value)
{
    qint64 number = 0;
    if (!readNumber(settings, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), number))
        return false;
    value = static_cast<int>(number);
    return true;
}

void SettingsFile::logIgnoredKey(const QSettings& settings, const QString& key, const QString& why)
{
    const QString group = settings.group();
    const QString name = group.isEmpty() ? key : group + QLatin1Char('/') + key;
    Logger::LogWarning("SettingsFile", QStringLiteral("Ignored key %1 of the settings file %2 (%3); its default stays")
                                           .arg(name, settings.fileName(), why));
}
