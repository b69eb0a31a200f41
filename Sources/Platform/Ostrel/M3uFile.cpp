/*
 * Reads, parses and writes M3U text. read loads at most MAX_BYTES and hands the bytes to parse.
 * parse decodes them, drops a byte-order mark, keeps the first #PLAYLIST title and collects up to
 * MAX_ENTRIES lines that are not comments. toText writes them back under an #EXTM3U header.
 */
#include "Ostrel/M3uFile.h"

#include <QFile>
#include <QTextCodec>

QString M3uFile::shownText(QString aText)
{
    const int maxLength = 200;
    // Control characters, tabs and carriage returns among them, become spaces before the cut to
    // 200 characters and the trim.
    for (QChar& c : aText)
    {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return aText.left(maxLength).trimmed();
}

bool M3uFile::read(const QString& aPath, QString& aError)
{
    title.clear();
    entries.clear();
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        aError = file.errorString();
        return false;
    }
    // Bounded as it is read: the size may not tell (a pipe, a file that grows).
    const QByteArray text = file.read(MAX_BYTES + 1);
    if (text.size() > MAX_BYTES)
    {
        aError = QStringLiteral("larger than %1 bytes").arg(MAX_BYTES);
        return false;
    }
    parse(text);
    return true;
}

void M3uFile::parse(const QByteArray& aText)
{
    title.clear();
    entries.clear();
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(aText.constData(), aText.size(), &state);
    // A single invalid UTF-8 sequence makes the whole text be decoded again as Latin-1, which maps
    // each byte to one character.
    if (state.invalidChars > 0)
        text = QString::fromLatin1(aText);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    const QString titleTag = QStringLiteral("#PLAYLIST:");
    for (const QString& rawLine : text.split(QLatin1Char('\n')))
    {
        // Trimming also drops the "\r" of Windows line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#')))
        {
            if (title.isEmpty() && line.startsWith(titleTag))
                title = shownText(line.mid(titleTag.size()));
            continue;
        }
        if (entries.size() >= MAX_ENTRIES)
            break;
        entries << line;
    }
}

QByteArray M3uFile::toText() const
{
    QByteArray text = "#EXTM3U\n";
    if (!title.isEmpty())
        text += "#PLAYLIST:" + shownText(title).toUtf8() + '\n';
    for (const QString& entry : entries)
        text += entry.toUtf8() + '\n';
    return text;
}
