// The interface language as the locale service keeps it: localeReady() only when the locale
// changed, whether by setLocale or by stored preferences (TarrowIni::SetPreferences), the new
// locale readable when it is heard; and the proxy choice read from and stored into a given copy
// of the preferences.
#include "TarrowBase/IniFile.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowCore/TarrowProxy.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh temporary folder used as every desktop folder, a list of three locales
// written there, and a record of the locale read at each localeReady.
class InterfaceLanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Reload follows the change of folders, so the preferences come from the fresh folder and
        // not from an earlier test.
        SystemConfig::SetDesktopFolders(folder.path(), folder.path(), folder.path(), folder.path());
        TarrowIni::Reload();
        QFile list(folder.filePath(QStringLiteral("Locales.json")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(R"([{"code": "en_GB", "name": "English", "name2": "United Kingdom"},
                       {"code": "de_DE", "name": "Deutsch", "name2": "Deutschland"},
                       {"code": "fr_FR", "name": "Français", "name2": "France"}])");
        list.close();
        // en_GB is the starting locale, which the first step of each test expects as current.
        ASSERT_TRUE(Locales::instance()->init(list.fileName(), QStringLiteral("en_GB")));
        // The lambda reads getLocale inside the signal, which checks that the new locale is
        // already set when localeReady is emitted.
        connection = QObject::connect(Locales::instance(), &Locales::localeReady,
                                      [this] { heard << Locales::instance()->getLocale(); });
    }
    // Disconnected because the Locales instance outlives the fixture while the lambda captures
    // this.
    void TearDown() override { QObject::disconnect(connection); }

    // Preferences that hold only the Environment/Locale key.
    static IniFile withLocale(const QString& aLocale)
    {
        IniFile preferences;
        preferences.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), aLocale);
        return preferences;
    }

    QTemporaryDir folder;
    QStringList heard;
    QMetaObject::Connection connection;
};
}

TEST_F(InterfaceLanguageTest, OnlyAChangedLocaleIsAnnounced)
{
    struct Step
    {
        const char* name;
        QString locale;
        QString current;
        QStringList heard;
    };
    // Steps run in order, and each one starts from the locale the previous one left. After de_DE,
    // an unknown code falls back to the first listed locale, en_GB, which is a change and is
    // heard. Later unknown codes, including an empty one and a wrongly cased one, fall back to
    // en_GB again and are silent.
    const Step steps[] = {
        {"the same locale", QStringLiteral("en_GB"), QStringLiteral("en_GB"), {}},
        {"another offered locale", QStringLiteral("de_DE"), QStringLiteral("de_DE"), {QStringLiteral("de_DE")}},
        {"a locale not offered becomes the first",
         QStringLiteral("xx_XX"),
         QStringLiteral("en_GB"),
         {QStringLiteral("en_GB")}},
        {"not offered again: no change", QString(), QStringLiteral("en_GB"), {}},
        {"case matters", QStringLiteral("DE_de"), QStringLiteral("en_GB"), {}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        heard.clear();
        Locales::instance()->setLocale(step.locale);
        EXPECT_EQ(Locales::instance()->getLocale(), step.current);
        EXPECT_EQ(heard, step.heard);
    }
}

TEST_F(InterfaceLanguageTest, StoredPreferencesAnnounceTheirLocaleOnlyWhenItChanged)
{
    struct Step
    {
        const char* name;
        IniFile preferences;
        QStringList heard;
    };
    IniFile withoutLocale;
    withoutLocale.SetKeyValue(QStringLiteral("App"), QStringLiteral("ProxyType"), QStringLiteral("0"));
    // Starts from en_GB, so the same language is silent. Preferences without a locale leave the
    // language as it was.
    const Step steps[] = {
        {"saved with the same language", withLocale(QStringLiteral("en_GB")), {}},
        {"saved with another language", withLocale(QStringLiteral("fr_FR")), {QStringLiteral("fr_FR")}},
        {"saved again with it", withLocale(QStringLiteral("fr_FR")), {}},
        {"preferences without a locale", withoutLocale, {}},
        {"changed twice in a row", withLocale(QStringLiteral("de_DE")), {QStringLiteral("de_DE")}},
        {"and back", withLocale(QStringLiteral("en_GB")), {QStringLiteral("en_GB")}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        heard.clear();
        EXPECT_TRUE(TarrowIni::SetPreferences(step.preferences));
        EXPECT_EQ(heard, step.heard);
    }
    // The file holds what was stored last.
    TarrowIni::Reload();
    QString stored;
    EXPECT_TRUE(TarrowIni::GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), stored));
    EXPECT_EQ(stored, QStringLiteral("en_GB"));
}

TEST(TarrowProxyInIniFile, ReadsAndStoresTheSameKeysAsThePreferences)
{
    struct Case
    {
        const char* name;
        QByteArray ini;
        int type;
        QString host;
        quint16 port;
    };
    // The host is trimmed and an unknown type reads as System. A port above 65535, or one that is
    // not a number, reads as 0 while the type stays Manual.
    const Case cases[] = {
        {"no keys: the system's settings", "", TarrowProxy::System, QString(), 0},
        {"manual", "[App]\nProxyType=2\nProxyHost= proxy.local \nProxyPort=3128\n", TarrowProxy::Manual,
         QStringLiteral("proxy.local"), 3128},
        {"direct", "[App]\nProxyType=0\n", TarrowProxy::Direct, QString(), 0},
        {"an unknown type", "[App]\nProxyType=7\n", TarrowProxy::System, QString(), 0},
        {"a port past the last one", "[App]\nProxyType=2\nProxyPort=70000\n", TarrowProxy::Manual, QString(), 0},
        {"a port that is no number", "[App]\nProxyType=2\nProxyPort=80a\n", TarrowProxy::Manual, QString(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IniFile preferences;
        preferences.Parse(c.ini);
        const TarrowProxy proxy = TarrowProxy::fromIni(preferences);
        EXPECT_EQ(proxy.getType(), c.type);
        EXPECT_EQ(proxy.getHost(), c.host);
        EXPECT_EQ(proxy.getPort(), c.port);

        IniFile stored;
        // toIni writes all three keys even when the host is empty and the port zero, as the key
        // list below requires.
        proxy.toIni(stored);
        const TarrowProxy back = TarrowProxy::fromIni(stored);
        EXPECT_EQ(back.getType(), proxy.getType());
        EXPECT_EQ(back.getHost(), proxy.getHost());
        EXPECT_EQ(back.getPort(), proxy.getPort());
        // Exactly these three keys under App, in this order.
        EXPECT_EQ(stored.GetKeys(QStringLiteral("App")),
                  QStringList({QStringLiteral("ProxyHost"), QStringLiteral("ProxyPort"), QStringLiteral("ProxyType")}));
    }
}
