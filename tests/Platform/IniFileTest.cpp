// The ini file of the preferences: what is read back equals what was set, and what cannot be
// kept is refused instead of changing the file's meaning.
#include "TarrowBase/IniFile.h"
#include "support/FileBytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A round trip through a file keeps values holding commas, extra equals signs, semicolons and a
// query string, and the loaded object equals the one that was saved.
TEST(IniFile, ValuesSurviveAWriteAndARead)
{
    QTemporaryDir folder;
    IniFile ini;
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), QStringLiteral("de")));
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("RetryExportMinGaps"), QStringLiteral("60,,abc")));
    // The value holds "=" twice more and a ";", so a read must split only at the first "=" and
    // must not take the ";" as the start of a comment.
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Config"), QStringLiteral("url"), QStringLiteral("http://127.0.0.1/a?b=c=d;e")));
    const QString path = folder.filePath(QStringLiteral("prefs.ini"));
    ASSERT_TRUE(ini.Save(path));

    IniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back, ini);
    QString value;
    ASSERT_TRUE(back.GetKeyValue(QStringLiteral("Config"), QStringLiteral("url"), value));
    EXPECT_EQ(value, QStringLiteral("http://127.0.0.1/a?b=c=d;e"));
    // Lookups are per section: "Locale" lives in Environment and is not found in Config.
    EXPECT_FALSE(back.GetKeyValue(QStringLiteral("Config"), QStringLiteral("Locale"), value));

    IniFile none;
    // A missing file loads as success with nothing in it.
    EXPECT_TRUE(none.Load(folder.filePath(QStringLiteral("absent.ini"))));
    EXPECT_TRUE(none.IsEmpty());
}

TEST(IniFile, RefusesWhatWouldChangeTheFilesMeaning)
{
    struct Case
    {
        const char* name;
        QString section;
        QString key;
        QString value;
    };
    // Each of these would be read back differently if written: a line break starts a new section
    // line, an "=" in a key moves the split, " " counts as an empty key, a "]" ends the section
    // header early, and a padded value does not come back as it was set.
    const Case cases[] = {
        {"line break in a value", QStringLiteral("App"), QStringLiteral("k"), QStringLiteral("a\n[Config]")},
        {"equals sign in a key", QStringLiteral("App"), QStringLiteral("a=b"), QStringLiteral("v")},
        {"empty key", QStringLiteral("App"), QStringLiteral(" "), QStringLiteral("v")},
        {"bracket in a section", QStringLiteral("A]B"), QStringLiteral("k"), QStringLiteral("v")},
        {"padded value", QStringLiteral("App"), QStringLiteral("k"), QStringLiteral(" v")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IniFile ini;
        EXPECT_FALSE(ini.SetKeyValue(c.section, c.key, c.value));
        // A refused set leaves no empty section behind.
        EXPECT_TRUE(ini.IsEmpty());
    }
    EXPECT_TRUE(IniFile::ToBool(IniFile::ToString(true)));
    EXPECT_FALSE(IniFile::ToBool(IniFile::ToString(false)));
}

TEST(IniFile, LinesItCannotReadAreLeftOutByNumberAndTheRestIsKept)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        QList<int> unread;
    };
    const Case cases[] = {
        {"a line without an equals sign", "[App]\nA=1\nnot a pair\nB=2\n", {3}},
        {"cut in the middle of a section", "[App]\nA=1\nB=2\n[Confi", {4}},
        {"an empty key and a bracket without its end", "[App]\nA=1\n=orphan\n[Co=x\nB=2\n", {3, 4}},
        {"NUL bytes", literalBytes("[App]\nA=1\nB=2\n\0\0\nC=\0\n"), {4, 5}},
        {"text that is not UTF-8", "[App]\nA=1\nC=\xff\xfe\nB=2\n\xe2\x82", {3, 5}},
        {"garbage bytes", literalBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n[App]\nA=1\nB=2"), {1, 2, 3}},
        {"a byte-order mark, CRLF, comments and blank lines are fine",
         "\xef\xbb\xbf[App]\r\n; note\r\n# note\r\n\r\nA=1\r\nB=2\r\n",
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.Parse(c.text);
        EXPECT_EQ(ini.UnreadLines(), c.unread);
        // A line that is not read adds no section, so the "B=2" after "[Co=x" still lands in App.
        EXPECT_EQ(ini.GetSections(), QStringList({QStringLiteral("App")}));
        EXPECT_EQ(ini.GetKeys(QStringLiteral("App")), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    }
}

TEST(IniFile, AFileLargerThanTheBoundIsRefusedUnread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("prefs.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write("[App]\nA=1\n") > 0);
    // Sparse: 64 MiB of zeros without writing them.
    ASSERT_TRUE(file.resize(64 * 1024 * 1024));
    file.close();

    IniFile ini;
    ini.Parse("[Old]\nK=v\n");
    // The failed load also drops what the earlier Parse put in, so nothing stale is left behind.
    EXPECT_FALSE(ini.Load(path));
    EXPECT_EQ(ini.LoadProblem(), QStringLiteral("larger than %1 bytes").arg(IniFile::MAX_FILE_BYTES));
    EXPECT_TRUE(ini.IsEmpty());

    // At the bound it is read, and a good load clears what the last one said.
    ASSERT_TRUE(file.resize(IniFile::MAX_FILE_BYTES));
    EXPECT_TRUE(ini.Load(path));
    EXPECT_TRUE(ini.LoadProblem().isEmpty());
    EXPECT_EQ(ini.UnreadLines(), QList<int>({3}));  // the zeros after the last line break
    QString value;
    EXPECT_TRUE(ini.GetKeyValue(QStringLiteral("App"), QStringLiteral("A"), value));
}
