/*
 * Reads, holds and writes an ini file as sorted maps of sections to sorted maps of keys to values.
 * Load bounds the size and hands the bytes to Parse, which tracks the current header line, skips
 * blanks and comments, and records the numbers of lines it cannot use. ToText writes the maps back
 * in sorted order, and Save replaces the file in one commit.
 */
#include "TarrowBase/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

IniFile::IniFile() = default;

bool IniFile::Load(const QString& path)
{
    iSections.clear();
    iUnreadLines.clear();
    iLoadProblem.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (file.size() > MAX_FILE_BYTES)
        iLoadProblem = QStringLiteral("larger than %1 bytes").arg(MAX_FILE_BYTES);
    else if (!file.open(QIODevice::ReadOnly))
        iLoadProblem = QStringLiteral("cannot be read");
    if (!iLoadProblem.isEmpty())
        return false;
    // Bounded again: the file may be growing, or not a plain file.
    const QByteArray text = file.read(MAX_FILE_BYTES + 1);
    // Getting MAX_FILE_BYTES + 1 bytes back is how a larger file shows; exactly the limit is still
    // accepted.
    if (text.size() > MAX_FILE_BYTES)
    {
        iLoadProblem = QStringLiteral("larger than %1 bytes").arg(MAX_FILE_BYTES);
        return false;
    }
    Parse(text);
    return true;
}

QString IniFile::LoadProblem() const { return iLoadProblem; }
QList<int> IniFile::UnreadLines() const { return iUnreadLines; }

bool IniFile::Save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = ToText();
    if (file.write(text) != text.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void IniFile::Parse(const QByteArray& text)
{
    iSections.clear();
    iUnreadLines.clear();
    QTextCodec* const utf8 = QTextCodec::codecForMib(106);
    QString section;
    int number = 0;
    // A CRLF line keeps its '\r' here, and trimmed() removes it; a final newline yields an empty
    // last line, which is skipped.
    for (const QByteArray& rawLine : text.split('\n'))
    {
        ++number;
        // Text that is not UTF-8 (or holds NULs) is damage, not a name.
        QTextCodec::ConverterState state;
        QString line = utf8->toUnicode(rawLine.constData(), rawLine.size(), &state).trimmed();
        if (number == 1 && line.startsWith(QChar(QChar::ByteOrderMark)))
            line = line.mid(1).trimmed();
        // remainingChars is non-zero when the line ends inside a multi-byte character.
        const bool readable = state.invalidChars == 0 && state.remainingChars == 0 && !rawLine.contains('\0');
        if (readable && (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))))
            continue;
        if (readable && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        {
            // "[ Main ]" gives the section "Main"; key lines before any header go to the section
            // with an empty name.
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 covers both a missing '=' (-1) and an empty key ("=x", 0); a '[' line that
        // lacks the closing ']' is unread too.
        if (!readable || equals <= 0 || line.startsWith(QLatin1Char('[')))
        {
            iUnreadLines << number;
            continue;
        }
        // A repeated key in one section keeps the later value, because QMap::insert replaces.
        iSections[section].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
}

QByteArray IniFile::ToText() const
{
    QByteArray text;
    for (auto section = iSections.cbegin(); section != iSections.cend(); ++section)
    {
        // The empty-named section sorts first and is written as "[]", which Parse reads back as
        // that same empty name.
        if (!text.isEmpty())
            text += '\n';
        text += '[' + section.key().toUtf8() + "]\n";
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry)
            text += entry.key().toUtf8() + '=' + entry.value().toUtf8() + '\n';
    }
    return text;
}

bool IniFile::GetKeyValue(const QString& section, const QString& key, QString& value) const
{
    const auto found = iSections.constFind(section);
    // On either miss, value is left as it was.
    if (found == iSections.cend())
        return false;
    const auto entry = found->constFind(key);
    if (entry == found->cend())
        return false;
    value = *entry;
    return true;
}

bool IniFile::SetKeyValue(const QString& section, const QString& key, const QString& value)
{
    // A line break or a bracket line would change what the file means when read back.
    const auto breaks = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    // Parse trims values, so a value with outer spaces is refused instead of stored in a form that
    // would not read back; the key is trimmed when stored.
    if (key.trimmed().isEmpty() || key.contains(QLatin1Char('=')) || breaks(key) || breaks(value) || breaks(section)
        || section.contains(QLatin1Char(']')) || value.trimmed() != value)
        return false;
    iSections[section].insert(key.trimmed(), value);
    return true;
}

void IniFile::RemoveKey(const QString& section, const QString& key)
{
    auto found = iSections.find(section);
    if (found == iSections.end())
        return;
    found->remove(key);
    // Removing the last key drops the section, so ToText writes no empty header for it.
    if (found->isEmpty())
        iSections.erase(found);
}

QStringList IniFile::GetSections() const { return iSections.keys(); }
QStringList IniFile::GetKeys(const QString& section) const { return iSections.value(section).keys(); }
bool IniFile::IsEmpty() const { return iSections.isEmpty(); }

bool IniFile::ToBool(const QString& text)
{
    const QString t = text.trimmed().toLower();
    // " TRUE " counts as true after trimming and lowering; anything else, including an empty text,
    // is false.
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

QString IniFile::ToString(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
