#include "TarrowCore/TarrowIni.h"

#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
struct Prefs
{
    QMutex mutex;
    IniFile ini;
    QString loadedFrom;
    bool loaded = false;
    // The file holds what could not be read: it stays the user's, never written over.
    bool damaged = false;
};

Prefs& prefs()
{
    static Prefs p;
    return p;
}

// "line 3", "lines 3, 7, 9" and how many more: a garbage file has thousands.
QString lineList(const QList<int>& lines)
{
    const int shown = 10;
    QStringList numbers;
    for (int i = 0; i < lines.size() && i < shown; ++i)
        numbers << QString::number(lines.at(i));
    QString text = (lines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines "))
                   + numbers.join(QStringLiteral(", "));
    if (lines.size() > shown)
        text += QStringLiteral(" and %1 more").arg(lines.size() - shown);
    return text;
}

// Line numbers only: a line may hold a token.
void logDamage(const QString& path, const IniFile& ini)
{
    if (!ini.LoadProblem().isEmpty())
        Logger::LogWarning("TarrowIni",
                           QStringLiteral(
                               "Ignored the whole file %1 (%2); the defaults stay, the file is left as it is")
                               .arg(path, ini.LoadProblem()));
    else if (!ini.UnreadLines().isEmpty())
        Logger::LogWarning("TarrowIni",
                           QStringLiteral("Ignored %1 of %2 (not a [Section] or Key=Value line); "
                                          "the defaults stay for what they held, the file is left as it is")
                               .arg(lineList(ini.UnreadLines()), path));
}

// Called with the mutex held.
IniFile& current(Prefs& p)
{
    const QString path = TarrowIni::GetFileName();
    if (!p.loaded || p.loadedFrom != path)
    {
        p.ini.Load(path);
        logDamage(path, p.ini);
        p.damaged = !p.ini.LoadProblem().isEmpty() || !p.ini.UnreadLines().isEmpty();
        p.loadedFrom = path;
        p.loaded = true;
    }
    return p.ini;
}

bool save(Prefs& p)
{
    if (p.damaged)
    {
        Logger::LogWarning("TarrowIni",
                           QStringLiteral("Not writing %1: it holds what could not be read").arg(p.loadedFrom));
        return false;
    }
    if (p.ini.Save(p.loadedFrom))
        return true;
    Logger::LogWarning("TarrowIni", QStringLiteral("Cannot write %1").arg(p.loadedFrom));
    return false;
}
}

QString TarrowIni::GetFileName() { return SystemConfig::GetPreferencesFileName(); }

bool TarrowIni::GetKeyValue(const QString& section, const QString& key, QString& value)
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    return current(p).GetKeyValue(section, key, value);
}

bool TarrowIni::SetKeyValue(const QString& section, const QString& key, const QString& value)
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    return current(p).SetKeyValue(section, key, value) && save(p);
}

bool TarrowIni::WritePreferences()
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    current(p);
    return save(p);
}

IniFile TarrowIni::GetPreferences()
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    return current(p);
}

bool TarrowIni::SetPreferences(const IniFile& preferences)
{
    bool saved = false;
    {
        Prefs& p = prefs();
        QMutexLocker lock(&p.mutex);
        current(p) = preferences;
        saved = save(p);
    }
    // The copy holds for this run even when the file could not be written; the locale service
    // is told outside the lock, since whoever hears of a new locale may read the preferences.
    Locales::instance()->preferencesStored(preferences);
    return saved;
}

void TarrowIni::Reload()
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    p.loaded = false;
}
