// Adding web services to the export list, end to end: the window's row, the partner's sign-in run
// by Preferences (the local server plays the partner's OAuth 1 and OAuth 2 addresses, a URL handler
// plays the browser that comes back to the program's loopback listener), the dialogs of a failed
// sign-in and the Endomondo device registration.
#include "Screenshots.h"
#include "WatchWindowFixture.h"
#include "WatchWindowStandIns.h"

#include "TarrowExporterItem.h"
#include "TarrowExporters.h"

#include "TarrowExport/RegisterDeviceEndomondo.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "PartnerSignIn/OAuth2SignIn.h"
#include "PartnerSignIn/PartnerSignIn.h"
#include "support/PartnerBrowser.h"
#include "support/ReceivedOAuth.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTabWidget>
#include <QUrlQuery>

namespace
{
// Dummy credentials: no partner knows them.
const QString CONSUMER_KEY = QStringLiteral("dummy-consumer-key");
// Dummy OAuth 1 consumer pair and OAuth 2 client pair handed out by FixedKeys and checked in the
// signed requests.
const QString CONSUMER_SECRET = QStringLiteral("dummy-consumer-secret");
const QString CLIENT_ID = QStringLiteral("dummy-client-id");
const QString CLIENT_SECRET = QStringLiteral("dummy-client-secret");

// Exporter type numbers passed to onAddExporter and compared with exporterType().
const int MMF = 0;
const int STRAVA = 2;
const int ENDOMONDO = 4;
const int GPX = 14;

// The name "Strava" gets the OAuth 2 client pair; every other name gets the OAuth 1 consumer pair.
class FixedKeys : public IOAuthConsumerKeys
{
public:
    OAuthConsumerPair consumerPair(const QString& aName) const override
    {
        if (aName == QLatin1String("Strava"))
            return {CLIENT_ID, CLIENT_SECRET};
        return {CONSUMER_KEY, CONSUMER_SECRET};
    }
};

class WatchWindowExporters : public WatchWindowOnServer
{
protected:
    // The keys and exporter values are set before sign-in and configuration. The URL handler sends
    // every http open to browser.open, and showWebPage is routed through QDesktopServices so that
    // the handler catches it.
    void SetUp() override
    {
        WatchWindowOnServer::SetUp();
        KeysAndTokens::setConsumerKeys(std::make_shared<FixedKeys>());
        ExporterConfig::Values values;
        // Points device registration at the local server, so it arrives at
        // /endomondo/api/devices/.
        values.endomondoUrl = server.url(QStringLiteral("/endomondo/api/"));
        values.endomondoTimeoutSecs = 30;
        QueuedTarrowExporter::setExporterValues(values);
        installSignIn(30);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        // The browser's OAuth 1 callback is read from the last callback the server recorded.
        browser.oauth1Callback = [this]() { return PartnerBrowser::lastOAuth1Callback(server); };
        // Configured with default PreferenceData, so the export list starts with no partner
        // enabled.
        ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), PreferenceData()));
        QObject::connect(window, &WatchMainWindow::showWebPage,
                         [](const QString& aUrl) { QDesktopServices::openUrl(QUrl::fromEncoded(aUrl.toUtf8())); });
        window->EnableApp();
    }

    // Resets the global state set in SetUp (URL handler, sign-in, keys and exporter values) so
    // that later tests do not inherit it.
    void TearDown() override
    {
        WatchWindowOnServer::TearDown();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        Preferences::setPartnerSignIn(nullptr);
        KeysAndTokens::setConsumerKeys(nullptr);
        QueuedTarrowExporter::setExporterValues(ExporterConfig::Values());
    }

    // The OAuth 1 partners get request, authorize and access URLs named after their lowercase
    // name, for example "/mapmyfitness/request_token", and an empty fourth member. Strava gets no
    // request-token URL and the scope activity:write.
    void installSignIn(int aTimeoutSecs)
    {
        PartnerSignInConfig config;
        config.setTimeoutSecs(aTimeoutSecs);
        for (const char* partner : {"MapMyFitness", "Endomondo"})
        {
            const QString base = QStringLiteral("/%1/").arg(QString::fromLatin1(partner).toLower());
            config.setEndpoints(QLatin1String(partner),
                                {QUrl(server.url(base + "request_token")), QUrl(server.url(base + "authorize")),
                                 QUrl(server.url(base + "access_token")), QString()});
        }
        config.setEndpoints(QStringLiteral("Strava"),
                            {QUrl(), QUrl(server.url(QStringLiteral("/strava/authorize"))),
                             QUrl(server.url(QStringLiteral("/strava/token"))), QStringLiteral("activity:write")});
        // Replaces any earlier sign-in, which lets each case of a test apply its own timeout.
        Preferences::setPartnerSignIn(std::make_shared<PartnerSignIn>(config, std::make_shared<FixedKeys>()));
    }

    // The partner's scripted answers to a sign-in that goes well.
    void partnerSignsIn(int aType)
    {
        if (aType == STRAVA)
        {
            server.enqueueFor("/strava/token", LocalHttpServer::Reply::json(
                                                   "{\"access_token\":\"dummy-access\",\"token_type\":\"Bearer\"}"));
            return;
        }
        const QByteArray base = aType == MMF ? "/mapmyfitness/" : "/endomondo/";
        server.enqueueFor(base + "request_token",
                          LocalHttpServer::Reply::ok("oauth_token=temp-token&oauth_token_secret=temp-secret"
                                                     "&oauth_callback_confirmed=true",
                                                     "application/x-www-form-urlencoded"));
        server.enqueueFor(base + "access_token",
                          LocalHttpServer::Reply::ok("oauth_token=user-token&oauth_token_secret=user-secret",
                                                     "application/x-www-form-urlencoded"));
    }

    // Returns the first visible row of the type, or nullptr when there is none.
    TarrowExporterItem* row(int aType) const
    {
        for (TarrowExporterItem* each : window->findChildren<TarrowExporterItem*>())
            if (each->exporterType() == aType && !each->isHidden())
                return each;
        return nullptr;
    }

    // A row counts as active once its link button is enabled and its loader icon is hidden; during
    // a sign-in it is neither.
    bool rowActive(int aType) const
    {
        TarrowExporterItem* found = row(aType);
        return found && found->findChild<QWidget*>(QStringLiteral("pushButton_link"))->isEnabled()
               && found->findChild<QWidget*>(QStringLiteral("exporter_loader_icon_"))->isHidden();
    }

    // The preferences as last written to the watch.
    PreferenceData written(const QSignalSpy& aWrites) const
    {
        PreferenceData data;
        if (!aWrites.isEmpty())
        {
            EXPECT_TRUE(populatePreferenceData(data, aWrites.last().at(2).toByteArray()));
        }
        return data;
    }

    // Returns the requests whose route() equals aRoute, in arrival order.
    QList<LocalHttpServer::Request> requestsTo(const QByteArray& aRoute) const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request& request : server.requests())
            if (request.route() == aRoute)
                found << request;
        return found;
    }

    PartnerBrowser browser;
};
}

TEST_F(WatchWindowExporters, AnOAuth2SignInEnablesTheRowAndWritesTheToken)
{
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    partnerSignsIn(STRAVA);
    window->onAddExporter(STRAVA);
    ASSERT_NE(row(STRAVA), nullptr);
    // The row exists at once but stays inactive while the sign-in runs.
    EXPECT_FALSE(rowActive(STRAVA));  // signing in

    ASSERT_TRUE(waitFor([&]() { return rowActive(STRAVA); }));
    EXPECT_TRUE(written(writes).stravaEnabled);
    EXPECT_EQ(written(writes).stravaToken, QStringLiteral("dummy-access"));

    // The page asked for the code with a challenge; the trade proved the verifier behind it.
    ASSERT_EQ(browser.opened.size(), 1);
    // Reads the query of the authorize page the browser was sent to.
    const QUrlQuery page(browser.opened.first());
    EXPECT_EQ(browser.opened.first().path(), QStringLiteral("/strava/authorize"));
    EXPECT_EQ(page.queryItemValue(QStringLiteral("client_id")), CLIENT_ID);
    EXPECT_EQ(page.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(page.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("activity:write"));
    // The redirect_uri is the program's loopback listener, which the second request below finds
    // closed.
    const QUrl callback(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(callback.host(), QStringLiteral("127.0.0.1"));
    const QList<LocalHttpServer::Request> trades = requestsTo("/strava/token");
    ASSERT_EQ(trades.size(), 1);
    const QUrlQuery form(QString::fromLatin1(trades.first().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("dummy-code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret")), CLIENT_SECRET);
    // The redirect_uri of the trade must match the one on the authorize page exactly.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), callback.toString());
    // The challenge computed from the traded verifier must equal the challenge sent on the page,
    // which proves both came from one sign-in.
    EXPECT_EQ(OAuth2SignIn::codeChallenge(form.queryItemValue(QStringLiteral("code_verifier")).toLatin1()),
              page.queryItemValue(QStringLiteral("code_challenge")).toLatin1());
    // Waits until the browser's one return to the listener has been counted.
    EXPECT_TRUE(waitFor([&]() { return browser.returned == 1; }));

    // One callback only: the listener is gone.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* again = network.get(QNetworkRequest(callback));
    QSignalSpy done(again, &QNetworkReply::finished);
    ASSERT_TRUE(waitFor(done, 1));
    EXPECT_EQ(again->error(), QNetworkReply::ConnectionRefusedError);
    delete again;
}

TEST_F(WatchWindowExporters, AnOAuth1SignInSignsEachLegAndAsksForTheMapMyFitnessUser)
{
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    LogCapture log;
    partnerSignsIn(MMF);
    window->onAddExporter(MMF);
    ASSERT_TRUE(waitFor([&]() { return rowActive(MMF); }));
    EXPECT_TRUE(written(writes).mmfEnabled);
    EXPECT_EQ(written(writes).mmfToken, QStringLiteral("user-token"));
    EXPECT_EQ(written(writes).mmfTokenSecret, QStringLiteral("user-secret"));
    // Completing the MMF sign-in retrieves the MapMyFitness settings exactly once.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::RetrieveMMFSettings")).size(), 1);

    const QList<LocalHttpServer::Request> temporary = requestsTo("/mapmyfitness/request_token");
    const QList<LocalHttpServer::Request> trade = requestsTo("/mapmyfitness/access_token");
    ASSERT_EQ(temporary.size(), 1);
    ASSERT_EQ(trade.size(), 1);
    // The request-token leg is signed with the consumer secret and an empty token secret; the
    // access leg is signed with temp-secret and carries the temporary token and the verifier.
    const ReceivedOAuth first(temporary.first());
    EXPECT_TRUE(first.verifies(CONSUMER_SECRET, QString()));
    EXPECT_EQ(QUrl::fromEncoded(first.value("oauth_callback")).host(), QStringLiteral("127.0.0.1"));
    const ReceivedOAuth last(trade.first());
    EXPECT_TRUE(last.verifies(CONSUMER_SECRET, QStringLiteral("temp-secret")));
    EXPECT_EQ(last.value("oauth_token"), QByteArray("temp-token"));
    EXPECT_EQ(last.value("oauth_verifier"), QByteArray("dummy-verifier"));
    // The browser opened the authorize page carrying the temporary token.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(QUrlQuery(browser.opened.first()).queryItemValue(QStringLiteral("oauth_token")),
              QStringLiteral("temp-token"));

    // No token of the sign-in reaches the log.
    for (const Logger::Entry& entry : log.entries())
    {
        const QString line = entry.where + QLatin1Char(' ') + entry.text;
        EXPECT_FALSE(line.contains(QLatin1String("user-token")) || line.contains(QLatin1String("user-secret"))
                     || line.contains(QLatin1String("temp-secret")) || line.contains(QLatin1String("dummy-verifier")))
            << line.toStdString();
    }
}

// A sign-in that fails, however it fails, shows the partner's dialog; once it is closed the row
// is gone and the service is off in the written preferences.
TEST_F(WatchWindowExporters, AFailedSignInShowsThePartnersDialogAndRemovesTheRow)
{
    struct Case
    {
        const char* name;
        int type;
        PartnerBrowser::Answer answer;
        LocalHttpServer::Reply trade;  // status 0: the trade is never asked for
        // timeoutSecs goes to installSignIn; only "no answer in time" uses 1 second.
        int timeoutSecs;
        const char* title;
        const char* text;
    };
    // A reply with status 0 marks a case whose trade is never asked for.
    LocalHttpServer::Reply none;
    none.status = 0;
    const char* stravaTitle = "<b>Add Strava Error</b>";
    const char* stravaText = "There was a problem setting up your Strava account";
    const std::vector<Case> cases = {
        {"answer of another sign-in", STRAVA, PartnerBrowser::Answer::WrongState, none, 30, stravaTitle, stravaText},
        {"user refuses", STRAVA, PartnerBrowser::Answer::Deny, none, 30, stravaTitle, stravaText},
        {"code refused", STRAVA, PartnerBrowser::Answer::Approve,
         LocalHttpServer::Reply::json("{\"error\":\"invalid_grant\"}", 400), 30, stravaTitle, stravaText},
        {"no answer in time", STRAVA, PartnerBrowser::Answer::Stay, none, 1, stravaTitle, stravaText},
        {"callback names another token", MMF, PartnerBrowser::Answer::WrongState, none, 30,
         "<b>Add MapMyFitness Error</b>", "There was a problem setting up your MapMyFitness account"},
    };
    // Answers every dialog with 1 and records each title and message.
    DialogAnswerer dialogs([](MessageDialog&) { return 1; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reinstalled each round so that the case's timeout applies.
        installSignIn(c.timeoutSecs);
        browser.answer = c.answer;
        const QByteArray trade = c.type == STRAVA ? "/strava/token" : "/mapmyfitness/access_token";
        const int tradesBefore = requestsTo(trade).size();
        if (c.type == MMF)
            partnerSignsIn(MMF);  // the partner would trade; the answer never gets that far
        // A trade answer is queued only for the case in which the partner answers the trade.
        if (c.trade.status != 0)
            server.enqueueFor(trade, c.trade);
        QSignalSpy writes(window, &WatchMainWindow::writePreferences);
        const int dialogsBefore = dialogs.titles.size();

        window->onAddExporter(c.type);
        ASSERT_NE(row(c.type), nullptr);
        // The 20-second wait leaves room for the case that waits for the 1-second timeout.
        ASSERT_TRUE(waitFor([&]() { return dialogs.titles.size() == dialogsBefore + 1; }, 20000));
        EXPECT_EQ(dialogs.titles.last(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialogs.messages.last(), QString::fromUtf8(c.text));
        ASSERT_TRUE(waitFor([&]() { return row(c.type) == nullptr; }));
        PreferenceData data = written(writes);
        // Whichever partner failed, both services stay off and both tokens empty in the written
        // preferences.
        EXPECT_FALSE(data.mmfEnabled || data.stravaEnabled);
        EXPECT_TRUE(data.mmfToken.isEmpty() && data.stravaToken.isEmpty());
        // The trade is asked for exactly once, and only in "code refused".
        EXPECT_EQ(requestsTo(trade).size(), tradesBefore + (c.trade.status != 0 ? 1 : 0));
        if (c.type == MMF)
            server.enqueueFor(trade, LocalHttpServer::Reply());  // drop the unused trade answer
    }
}

// The user deletes the row while the partner's page is open: no dialog comes, and the browser
// that comes back later finds nobody listening.
TEST_F(WatchWindowExporters, DeletingARowDuringItsSignInShowsNoDialog)
{
    // The window's Preferences object emits ErrorRetrievingTokens when a sign-in ends without
    // tokens.
    QSignalSpy failed(WatchWindowProbe(window).preferences(), &Preferences::ErrorRetrievingTokens);
    DialogAnswerer dialogs([](MessageDialog&) { return 1; });
    // With Stay, the browser opens the partner's page and does not come back.
    browser.answer = PartnerBrowser::Answer::Stay;
    window->onAddExporter(STRAVA);
    ASSERT_TRUE(waitFor([&]() { return browser.opened.size() == 1; }));

    // Deleting the row during its sign-in ends it with one ErrorRetrievingTokens for STRAVA and
    // removes the row.
    window->onDeleteAnExportItem(STRAVA);
    ASSERT_TRUE(waitFor(failed, 1));
    EXPECT_EQ(failed.first().at(0).toInt(), STRAVA);
    EXPECT_EQ(row(STRAVA), nullptr);

    browser.answer = PartnerBrowser::Answer::Approve;
    // Replays the same page later, now approving it.
    browser.open(browser.opened.first());
    ASSERT_TRUE(waitFor([&]() { return browser.returned == 1; }));
    // An empty lastPage means no page was answered, because nobody was listening.
    EXPECT_TRUE(browser.lastPage.isEmpty());
    EXPECT_TRUE(requestsTo("/strava/token").isEmpty());
    EXPECT_TRUE(dialogs.titles.isEmpty());
    EXPECT_EQ(failed.size(), 1);
    // The abandoned sign-in leaves the STRAVA exporter disabled in the preferences.
    EXPECT_FALSE(WatchWindowProbe(window).preferences()->isExporterEnabled(STRAVA));
}

TEST_F(WatchWindowExporters, EndomondoRegistersTheWatchBeforeItsRowIsActive)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply registration;
        bool registered;
    };
    // Registration is refused with 500, answered with an id that does not pass, or answered with a
    // usable id.
    const std::vector<Case> cases = {
        {"refused", LocalHttpServer::Reply::json("{\"error\":\"no\"}", 500), false},
        {"an id that is no id", LocalHttpServer::Reply::json("{\"id\":\"../x?y\"}", 201), false},
        {"registered", LocalHttpServer::Reply::json("{\"id\":\"dev-77\"}", 201), true},
    };
    DialogAnswerer dialogs([](MessageDialog&) { return 1; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QSignalSpy writes(window, &WatchMainWindow::writePreferences);
        LogCapture log;
        // Each round signs in anew, because the row of the previous round has been removed.
        partnerSignsIn(ENDOMONDO);
        server.enqueueFor("/endomondo/api/devices/", c.registration);
        const int registrations = requestsTo("/endomondo/api/devices/").size();
        const int dialogsBefore = dialogs.titles.size();

        window->onAddExporter(ENDOMONDO);
        ASSERT_TRUE(waitFor([&]() { return requestsTo("/endomondo/api/devices/").size() == registrations + 1; }));
        const LocalHttpServer::Request posted = requestsTo("/endomondo/api/devices/").last();
        // The registration post is signed with the user token and user secret from the sign-in.
        const ReceivedOAuth oauth(posted);
        EXPECT_EQ(oauth.value("oauth_token"), QByteArray("user-token"));
        EXPECT_TRUE(oauth.verifies(CONSUMER_SECRET, QStringLiteral("user-secret")));
        // The body carries the watch's unique id as UTF-8.
        EXPECT_TRUE(posted.body.contains(QString::fromStdWString(watchId.getUniqueWString()).toUtf8()));

        if (c.registered)
        {
            ASSERT_TRUE(waitFor([&]() { return rowActive(ENDOMONDO); }));
            EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onRegisteredDeviceEndomondo"),
                                     QStringLiteral("Registered dev-77")));
            EXPECT_EQ(written(writes).endomondoDeviceId, QStringLiteral("dev-77"));
            EXPECT_TRUE(written(writes).endomondoEnabled);
            EXPECT_EQ(written(writes).endomondoToken, QStringLiteral("user-token"));
            // Deletes the row so that a later round would start without an ENDOMONDO row.
            window->onDeleteAnExportItem(ENDOMONDO);
        }
        else
        {
            ASSERT_TRUE(waitFor([&]() { return dialogs.titles.size() == dialogsBefore + 1; }));
            EXPECT_EQ(dialogs.titles.last(), QStringLiteral("<b>Add Endomondo Error</b>"));
            EXPECT_EQ(dialogs.messages.last(),
                      QStringLiteral("There was a problem registering device with your Endomondo account"));
            ASSERT_TRUE(waitFor([&]() { return row(ENDOMONDO) == nullptr; }));
            EXPECT_FALSE(written(writes).endomondoEnabled);
            EXPECT_TRUE(written(writes).endomondoDeviceId.isEmpty());
        }
        // In both outcomes the RegisterDeviceEndomondo object is removed from the window.
        EXPECT_TRUE(waitFor([&]() { return window->findChildren<RegisterDeviceEndomondo*>().isEmpty(); }));
    }
}

// The chooser is made once, application-modal, and deleted with the window; its choice becomes a
// row. The export list with several rows is kept as a picture.
TEST_F(WatchWindowExporters, TheChooserIsMadeOnceAndItsChoiceBecomesARow)
{
    DialogAnswerer dialogs([](MessageDialog&) { return 1; });
    // Called twice, yet only one chooser must exist among the top-level widgets.
    window->onShowExportList();
    window->onShowExportList();
    QList<TarrowExporters*> choosers;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* chooser = qobject_cast<TarrowExporters*>(widget))
            choosers << chooser;
    ASSERT_EQ(choosers.size(), 1);
    QPointer<TarrowExporters> chooser(choosers.first());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowModality(), Qt::ApplicationModal);
    // Hidden before its signals are emitted directly.
    chooser->hide();

    // GPX needs no sign-in, so its row is active at once.
    emit chooser->addExport(GPX);
    EXPECT_TRUE(rowActive(GPX));
    partnerSignsIn(STRAVA);
    emit chooser->addExport(STRAVA);
    ASSERT_TRUE(waitFor([&]() { return rowActive(STRAVA); }));
    // The MMF sign-in stays on the partner's page, so the picture shows a row still signing in and
    // no dialog comes.
    browser.answer = PartnerBrowser::Answer::Stay;
    partnerSignsIn(MMF);
    emit chooser->addExport(MMF);
    // Two opened pages means one for STRAVA and one for MMF.
    ASSERT_TRUE(waitFor([&]() { return browser.opened.size() == 2; }));
    EXPECT_TRUE(dialogs.titles.isEmpty());

    window->show();
    // Tab 1 is where the export list is shown.
    window->findChild<QTabWidget*>(QStringLiteral("watchTabs"))->setCurrentIndex(1);
    keepScreenshot(*child<QWidget>("page_list"), QStringLiteral("WatchMainWindow_exportListSeveralRows"));

    closeWindow();
    // The chooser is deleted together with the window.
    EXPECT_TRUE(chooser.isNull());
}
