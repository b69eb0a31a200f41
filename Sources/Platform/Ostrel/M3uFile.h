#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An M3U playlist's text: its title ("#PLAYLIST:") and its entries, one a line, other "#" lines
// skipped. Read as UTF-8 unless the text is not UTF-8 (then Latin-1, as older players write
// ".m3u"); written as UTF-8. A playlist is a user's file: it is read within bounds.
class M3uFile
{
public:
    static constexpr qint64 MAX_BYTES = 1024 * 1024;
    static constexpr int MAX_ENTRIES = 5000;

    // False, with error set, when the file cannot be read or is larger than MAX_BYTES; entries
    // past MAX_ENTRIES are left out.
    bool read(const QString& aPath, QString& aError);
    void parse(const QByteArray& aText);
    QByteArray toText() const;
    // A name as it is shown and written as a title: no control characters, not a page long.
    static QString shownText(QString aText);

    QString title;
    QStringList entries;
};
