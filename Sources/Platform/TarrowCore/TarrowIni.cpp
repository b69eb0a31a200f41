#include "TarrowCore/TarrowIni.h"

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
};

Prefs& prefs()
{
    static Prefs p;
    return p;
}

// Called with the mutex held.
IniFile& current(Prefs& p)
{
    const QString path = TarrowIni::GetFileName();
    if (!p.loaded || p.loadedFrom != path)
    {
        if (!p.ini.Load(path))
            Logger::LogWarning("TarrowIni", QStringLiteral("Cannot read %1").arg(path));
        p.loadedFrom = path;
        p.loaded = true;
    }
    return p.ini;
}

bool save(Prefs& p)
{
    if (p.ini.Save(p.loadedFrom))
        return true;
    Logger::LogWarning("TarrowIni", QStringLiteral("Cannot write %1").arg(p.loadedFrom));
    return false;
}
}

QString TarrowIni::GetFileName() { return SystemConfig::GetUserDataPath() + QStringLiteral("/prefs.ini"); }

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
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    current(p) = preferences;
    return save(p);
}

void TarrowIni::Reload()
{
    Prefs& p = prefs();
    QMutexLocker lock(&p.mutex);
    p.loaded = false;
}
