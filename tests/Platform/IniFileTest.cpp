// The ini file of the preferences: what is read back equals what was set, and what cannot be
// kept is refused instead of changing the file's meaning.
#include "TarrowBase/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(IniFile, ValuesSurviveAWriteAndARead)
{
    QTemporaryDir folder;
    IniFile ini;
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), QStringLiteral("de")));
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("RetryExportMinGaps"), QStringLiteral("60,,abc")));
    ASSERT_TRUE(ini.SetKeyValue(QStringLiteral("Config"), QStringLiteral("url"), QStringLiteral("http://127.0.0.1/a?b=c=d;e")));
    const QString path = folder.filePath(QStringLiteral("prefs.ini"));
    ASSERT_TRUE(ini.Save(path));

    IniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back, ini);
    QString value;
    ASSERT_TRUE(back.GetKeyValue(QStringLiteral("Config"), QStringLiteral("url"), value));
    EXPECT_EQ(value, QStringLiteral("http://127.0.0.1/a?b=c=d;e"));
    EXPECT_FALSE(back.GetKeyValue(QStringLiteral("Config"), QStringLiteral("Locale"), value));

    IniFile none;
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
        EXPECT_TRUE(ini.IsEmpty());
    }
    EXPECT_TRUE(IniFile::ToBool(IniFile::ToString(true)));
    EXPECT_FALSE(IniFile::ToBool(IniFile::ToString(false)));
}
