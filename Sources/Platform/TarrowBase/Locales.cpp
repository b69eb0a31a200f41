#include "TarrowBase/Locales.h"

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

Locales::Locales() : iLocale(QStringLiteral("en")) {}

bool Locales::init(const QString& localesFile, const QString& locale)
{
    iAvailable.clear();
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
            if (!item.code.isEmpty())
                iAvailable << item;
        }
    }
    if (!ok)
        Logger::LogWarning("Locales::init", QStringLiteral("No locale list in %1").arg(localesFile));
    setLocale(locale);
    return ok;
}

QString Locales::getLocale() const { return iLocale; }
QList<Locales::Item> Locales::getAvailable() const { return iAvailable; }

void Locales::setLocale(const QString& locale)
{
    iLocale = chooseLocale(locale);
    emit localeReady();
}

QString Locales::chooseLocale(const QString& wanted) const
{
    for (const Item& item : iAvailable)
    {
        if (item.code == wanted)
            return wanted;
    }
    return iAvailable.isEmpty() ? QStringLiteral("en") : iAvailable.first().code;
}
