/*
 * A single shared Locales holds the list read from a JSON array and the current code, both guarded
 * by one mutex. Every change of the code goes through setLocale, which maps the wanted code onto
 * the list with chooseLocale and emits localeReady only when the result differs.
 */
#include "TarrowBase/Locales.h"

#include "TarrowBase/IniFile.h"
#include "TarrowBase/Logger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

Locales* Locales::instance()
{
    static Locales locales;
    return &locales;
}

// The code starts as "en", so an init that also settles on "en" emits nothing.
Locales::Locales() : iLocale(QStringLiteral("en")) {}

bool Locales::init(const QString& localesFile, const QString& locale)
{
    QList<Item> available;
    bool ok = false;
    QFile file(localesFile);
    if (file.open(QIODevice::ReadOnly))
    {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        ok = document.isArray();
        for (const QJsonValue& value : document.array())
        {
            const QJsonObject object = value.toObject();
            const Item item{object.value(QStringLiteral("code")).toString(), object.value(QStringLiteral("name")).toString(),
                            object.value(QStringLiteral("name2")).toString()};
            // Entries without a code are skipped, so an array of only such entries gives true with
            // an empty list.
            if (!item.code.isEmpty())
                available << item;
        }
    }
    if (!ok)
        Logger::LogWarning("Locales::init", QStringLiteral("No locale list in %1").arg(localesFile));
    {
        QMutexLocker lock(&iMutex);
        iAvailable = available;
    }
    // Called even when reading failed, so the code falls back to "en" against the empty list.
    setLocale(locale);
    return ok;
}

QString Locales::getLocale() const
{
    QMutexLocker lock(&iMutex);
    return iLocale;
}

QList<Locales::Item> Locales::getAvailable() const
{
    QMutexLocker lock(&iMutex);
    return iAvailable;
}

void Locales::setLocale(const QString& locale)
{
    {
        QMutexLocker lock(&iMutex);
        const QString chosen = chooseLocale(locale);
        if (chosen == iLocale)
            return;
        iLocale = chosen;
    }
    // Outside the lock: a receiver asks getLocale.
    emit localeReady();
}

void Locales::preferencesStored(const IniFile& preferences)
{
    QString locale;
    if (preferences.GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), locale))
        setLocale(locale);
}

QString Locales::chooseLocale(const QString& wanted) const
{
    for (const Item& item : iAvailable)
    {
        if (item.code == wanted)
            return wanted;
    }
    // With the list [de, fr], a wanted "it" or an empty one gives "de".
    return iAvailable.isEmpty() ? QStringLiteral("en") : iAvailable.first().code;
}
