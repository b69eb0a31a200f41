#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class IniFile;

// The interface languages the program offers and the one in use. The list comes from a JSON file
// (an array of objects with "code", "name" and "name2"); the current code changes through init,
// setLocale or stored preferences, and localeReady() says so only when it changed. Safe to read
// from any thread; the announcement comes on the thread that made the change.
class Locales : public QObject
{
    Q_OBJECT
public:
    struct Item
    {
        QString code;
        QString name;
        QString secondName;
    };

    static Locales* instance();

    // Reads the list; an empty or unknown locale becomes the first entry's code ("en" without a
    // list). False when the file cannot be read as such a list.
    bool init(const QString& localesFile, const QString& locale);
    QString getLocale() const;
    QList<Item> getAvailable() const;
    void setLocale(const QString& locale);
    // The preferences were stored: their "Environment"/"Locale", when they have one, becomes the
    // current locale as setLocale makes it.
    void preferencesStored(const IniFile& preferences);

signals:
    void localeReady();

private:
    Locales();
    // Called with the mutex held.
    QString chooseLocale(const QString& wanted) const;

    mutable QMutex iMutex;
    QList<Item> iAvailable;
    QString iLocale;
};
