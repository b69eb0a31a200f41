// The first-use wizard's sign-up end to end with the real join request against a local service:
// the signed page handed to the browser, the polls until the tokens come, and the tokens in the
// watch's preferences file, never in the log.
#include "DialogFirstUseWatch.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Reply = LocalHttpServer::Reply;

// Upper bound, in milliseconds, for the wait on the writePreferences signal; if the signal has not
// come by then, the wait returns false and the test stops.
const int PATIENCE_MS = 20000;
// The same value is set as the service's MUID and named as the watch's session, so the sign-up
// page must carry it back as device_id.
const QString MUID = QStringLiteral("MUID-SIGNUP-1");
const SessionID WATCH(MUID.toStdWString());
// Dummy credentials: no service knows them.
const QString CONSUMER_KEY = QStringLiteral("dummy-registration-consumer");
const QString CONSUMER_SECRET = QStringLiteral("dummy-registration-secret");
// The token and secret reach the program only through the second poll reply; the test looks for
// them in the written preferences and in no log entry.
const QString TOKEN = QStringLiteral("TOKEN-SEEN-NOWHERE");
const QString SECRET = QStringLiteral("SECRET-SEEN-NOWHERE");
// Index of the stacked-widget page the wizard must show once the tokens have arrived.
const int READY_PAGE = 9;
}

TEST(FirstUseSignUp, TheRealRequestTakesTheWizardToDone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The consumer key and secret go into a temporary INI file that is installed as the global
    // consumer keys, so the page's v parameter must equal CONSUMER_KEY.
    QSettings keys(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
    keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerKey"), CONSUMER_KEY);
    keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerSecret"), CONSUMER_SECRET);
    KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));
    // Its destructor clears the global consumer keys when the test leaves, including an early
    // return from a failed ASSERT, so later tests do not see the dummy keys.
    struct KeysReset
    {
        ~KeysReset() { KeysAndTokens::setConsumerKeys(nullptr); }
    } keysReset;

    LocalHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Two /poll replies are queued in order: Processing first, then AccessKey with the tokens, so
    // the wizard has to poll at least twice to finish.
    server.enqueueFor("/poll", Reply::json("{\"status\":\"Processing\"}"));
    server.enqueueFor("/poll",
                      Reply::json(
                          QStringLiteral("{\"status\":\"AccessKey\",\"access_token\":\"%1\",\"access_secret\":\"%2\"}")
                              .arg(TOKEN, SECRET)
                              .toUtf8()));
    ConfigService config;
    config.setMUID(MUID);
    config.setServiceUrl(QLatin1String(CSKey::user_register), server.url(QStringLiteral("/register")));
    config.setServiceUrl(QLatin1String(CSKey::user_register_poll), server.url(QStringLiteral("/poll")));

    FitnessDeviceInfo device(WATCH.getUniqueWString());
    device.setProductId("0xe9030000");
    device.setIsFirstUse(true);
    // Created before the wizard so it records everything the wizard logs, including during its
    // destruction.
    LogCapture log;
    {
        DialogFirstUseWatch wizard(WATCH, device, &config);
        QSignalSpy pages(&wizard, &DialogFirstUseWatch::showWebPage);
        QSignalSpy writes(&wizard, &DialogFirstUseWatch::writePreferences);
        wizard.show();
        const auto click = [&wizard](const char* aName) {
            wizard.findChild<QAbstractButton*>(QLatin1String(aName))->click();
        };
        // The clicks walk the wizard's pages in the order it shows them, ending with the sign-in.
        click("pushButton_start");
        click("pushButton_watchName");
        auto* year = wizard.findChild<QComboBox*>(QStringLiteral("ageCheck_dob_year"));
        year->setCurrentIndex(year->findText(QStringLiteral("1980")));
        // With the year 1980, index 5 and index 14 must give the date 1980-06-15 in the page's d
        // parameter.
        wizard.findChild<QComboBox*>(QStringLiteral("comboBox_2"))->setCurrentIndex(5);
        wizard.findChild<QComboBox*>(QStringLiteral("comboBox_3"))->setCurrentIndex(14);
        click("pushButton_ageCheck");
        click("anonymousService1");
        click("pushButton_anonymousUpload");
        click("pushButton_login");

        // Exactly one page is handed to the browser.
        ASSERT_EQ(pages.size(), 1);
        const QUrl page(pages.first().first().toString());
        EXPECT_EQ(page.path(), QStringLiteral("/register"));
        const QUrlQuery query(page);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("d")), QStringLiteral("1980-06-15"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("device_id")), MUID);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("v")), CONSUMER_KEY);
        EXPECT_FALSE(query.queryItemValue(QStringLiteral("oauth_signature")).isEmpty());

        auto* stack = wizard.findChild<QStackedWidget*>(QStringLiteral("centralwidget"));
        // qWaitFor keeps the event loop running, so the wizard's polls and replies are handled
        // while the test waits.
        ASSERT_TRUE(QTest::qWaitFor([&writes] { return !writes.isEmpty(); }, PATIENCE_MS));
        EXPECT_EQ(stack->currentIndex(), READY_PAGE);
        ASSERT_EQ(writes.size(), 1);
        PreferenceData written;
        // The third argument of writePreferences is the serialized preference data, which is
        // parsed back here.
        ASSERT_TRUE(populatePreferenceData(written, writes.first().at(2).toByteArray()));
        EXPECT_TRUE(written.stridelyEnabled);
        EXPECT_EQ(written.stridelyToken, TOKEN);
        EXPECT_EQ(written.stridelyTokenSecret, SECRET);

        int polls = 0;
        for (const LocalHttpServer::Request& request : server.requests())
            polls += request.route() == "/poll" ? 1 : 0;
        // Two polls show that the wizard stopped once the AccessKey reply came.
        EXPECT_EQ(polls, 2);
        EXPECT_EQ(server.requests().size(), polls);  // the program never opens the sign-up page itself
    }

    // Every log entry is searched for the token, the secret, the consumer secret and any signed
    // query; a hit reports where the entry was logged and its text.
    for (const Logger::Entry& entry : log.entries())
        for (const QString& secret : {TOKEN, SECRET, CONSUMER_SECRET, QStringLiteral("oauth_signature=")})
            EXPECT_FALSE(entry.text.contains(secret)) << entry.where.toStdString() << ": " << entry.text.toStdString();
}
