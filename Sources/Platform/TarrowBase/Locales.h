#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The interface languages the program offers and the one in use. The list comes from a JSON file
// (an array of objects with "code", "name" and "name2"); the current code changes through init
// or setLocale, each followed by localeReady().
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

signals:
    void localeReady();

private:
    Locales();
    QString chooseLocale(const QString& wanted) const;

    QList<Item> iAvailable;
    QString iLocale;
};
