// The watch window's account with the sports service: the account row through joining, the user's
// settings and the age rule, the requests it makes and lets go, the MapMyFitness results, and the
// help, privacy and apps-and-exporting pages with the anonymous-data switch.
#include "WatchWindowFixture.h"
#include "WatchWindowStandIns.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "TarrowBase/Locales.h"
#include "TarrowCore/Preferences.h"
#include "TarrowServices/GetUserRequestMMF.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "TarrowServices/UsageDataSender.h"
#include "support/FormParts.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace
{
// A session id that differs from the fixture's watchId, which logs as MUID-WINDOW-1.
// AnotherWatchsResultsLeaveNoTrace sends every result under this id to check that the window
// ignores results meant for another watch.
const SessionID OTHER_WATCH(L"MUID-WINDOW-2");
// Row codes that rowState() returns. They are compared only with each other and are not the
// stacked widget's indexes: there, index 1 is the connect page and index 2 is the joining page.
const int ROW_CONNECT = 0;
const int ROW_HIDDEN = 1;
const int ROW_JOINING = 2;
const int ROW_ACCOUNT = 3;
// Marks a Case field as unused. For mode it means the mode is not set. For page it means the page
// is expected to stay what it was before the event.
const int KEEP = -1;
// Every profile built here carries this language. TheAccountsSettings checks that the window puts
// it back when the service sends another one.
const int WATCH_LANGUAGE = 3;
// %1 is filled with the account's e-mail, percent-encoded. prepare() installs the pattern as the
// user_home_page service address.
const QString ACCOUNT_PAGE = QStringLiteral("https://account.example.invalid/user/%1/home");

// None leaves the window unconfigured. NotJoined and Joined configure it with preferences that
// differ only in stridelyEnabled.
enum class Prefs
{
    None,
    NotJoined,
    Joined
};

PreferenceData notJoinedPreferences(const QString& aConfigUrl)
{
    // Built from the joined preferences so that the sports-service switch is the one difference
    // between the two sets.
    PreferenceData data = joinedPreferences(aConfigUrl);
    data.stridelyEnabled = false;
    return data;
}

UserProfile profileBornOn(const QDate& aBirth)
{
    // A non-default profile that carries only a birth date and the watch's language. Every other
    // field keeps the UserProfile defaults.
    UserProfile profile;
    profile.isDefault = false;
    profile.dateOfBirth = aBirth;
    profile.language = WATCH_LANGUAGE;
    return profile;
}

// A birth date that makes the user exactly 13 today, the youngest age that counts as adult.
// thirteenTomorrow is one day short of that and counts as under 13.
QDate thirteenToday() { return QDate::currentDate().addYears(-13); }
QDate thirteenTomorrow() { return thirteenToday().addDays(1); }

PreferenceData written(const QSignalSpy& aWrites)
{
    // Decodes the preferences payload, the third argument of the last writePreferences emission.
    // The caller must make sure the spy is not empty first. A payload that cannot be parsed fails
    // the test without stopping it.
    PreferenceData data;
    EXPECT_TRUE(populatePreferenceData(data, aWrites.last().at(2).toByteArray()));
    return data;
}

// What the window tells the shell, by signal.
struct Told
{
    // The spies attach when the object is built, so only emissions after that point are seen.
    // Tests build it after prepare() so the configuration's own signals stay out.
    explicit Told(WatchMainWindow* aWindow)
        : manifest(aWindow, &WatchMainWindow::readManifest),
          summary(aWindow, &WatchMainWindow::readCourseSummary),
          profile(aWindow, &WatchMainWindow::saveStridelyProfile),
          page(aWindow, &WatchMainWindow::showWebPage),
          writes(aWindow, &WatchMainWindow::writePreferences)
    {
    }
    // Gives the names of the signals that fired at least once, in this fixed order and with no
    // counts. Because of that, the expected lists in TheAccountRow are written in this order
    // rather than in the order of emission.
    QStringList names() const
    {
        QStringList emitted;
        const std::pair<const QSignalSpy*, const char*> spies[] = {{&manifest, "readManifest"},
                                                                   {&summary, "readCourseSummary"},
                                                                   {&profile, "saveStridelyProfile"},
                                                                   {&page, "showWebPage"},
                                                                   {&writes, "writePreferences"}};
        for (const auto& spy : spies)
            if (!spy.first->isEmpty())
                emitted << QLatin1String(spy.second);
        return emitted;
    }
    // Members are initialised in this declaration order, which matches the constructor's list.
    QSignalSpy manifest, summary, profile, page, writes;
};

class WatchWindowAccount : public WatchWindowOnServer
{
protected:
    void SetUp() override
    {
        WatchWindowOnServer::SetUp();
        // The settings requests made here are answered by the tests; a real failure retries only
        // long after.
        GetUserRequestStridely::SetRetryGapSeconds(3600);
    }

    void TearDown() override
    {
        WatchWindowOnServer::TearDown();
        // Resets the static retry gap after the base teardown, so the hour set in SetUp does not
        // carry into other tests.
        GetUserRequestStridely::SetRetryGapSeconds(5);
    }

    // A window as the shell leaves it once the watch is configured; a watch that has not joined
    // waits on the page that offers joining (mode 9).
    void prepare(Prefs aPrefs, const FitnessDeviceInfo& aDevice = deviceOf(PLAIN_WATCH))
    {
        // With no preferences the window is only made. There is then no usage sender to wait for
        // and no account page address.
        if (aPrefs == Prefs::None)
        {
            makeWindow();
            return;
        }
        PreferenceData data = aPrefs == Prefs::Joined ? joinedPreferences(defaultUrl())
                                                      : notJoinedPreferences(defaultUrl());
        // Auto-open is switched on here, so a test that reads false afterwards, as the golf watch
        // case does, shows the window cleared it.
        data.stridelyAutoOpen = true;
        // An ASSERT inside this void helper leaves only prepare(). The calling test goes on unless
        // it checks for a fatal failure.
        ASSERT_TRUE(configure(aDevice, data));
        // The usage data of the configuration have gone out.
        ASSERT_TRUE(waitFor([this]() { return window->findChildren<UsageDataSender*>().isEmpty(); }));
        WatchWindowProbe(window).configService()->setServiceUrl(QLatin1String(CSKey::user_home_page), ACCOUNT_PAGE);
    }

    // A hidden account widget counts as ROW_HIDDEN whatever its page. Otherwise index 1 is
    // connect, index 2 is joining, and any other index, 0 included, is the account page.
    int rowState() const
    {
        if (child<QWidget>("stridely_account")->isHidden())
            return ROW_HIDDEN;
        switch (child<QStackedWidget>("stackedWidget_stridely_account")->currentIndex())
        {
        case 1: return ROW_CONNECT;
        case 2: return ROW_JOINING;
        default: return ROW_ACCOUNT;
        }
    }

    bool spinnerTurns() const
    {
        // Takes the first QMovie child of the window. With no movie the spinner counts as stopped.
        const QMovie* spinner = window->findChild<QMovie*>();
        return spinner && spinner->state() == QMovie::Running;
    }

    // Reads the join request the window itself holds, not a child search. Null therefore means the
    // window has let go of its pointer, even if the object still exists.
    JoinStridelyRequest* joinRequest() const { return WatchWindowProbe(window).joinRequest(); }
    // findChild returns one match. When several settings requests are alive, which one comes back
    // is not fixed, so tests check the count with findChildren.
    GetUserRequestStridely* settingsRequest() const { return window->findChild<GetUserRequestStridely*>(); }

    // Joins and hands the new request to the test.
    JoinStridelyRequest* join()
    {
        // A second call while a join is held replaces the first one, as ASecondJoinEndsTheFirst
        // shows.
        window->onJoinQueltoStridely();
        return joinRequest();
    }

    static void complete(JoinStridelyRequest* aRequest, const SessionID& aID)
    {
        // Emits the two signals of a successful join, tokens first and then completion, for the
        // given session.
        QString token = QStringLiteral("T0KEN");
        QString secret = QStringLiteral("S3CRET");
        emit aRequest->stridelyTokensRetrieved(aID, token, secret);
        emit aRequest->stridelyRegistrationComplete(aID);
    }
};
}

TEST_F(WatchWindowAccount, TheAccountRow)
{
    enum Event
    {
        PROFILE,
        CONNECT,
        LINK,
        COMPLETED,
        CANCELLED,
        FAILED,
        SETTINGS_MISSING,
        SETTINGS_FAILED
    };
    struct Case
    {
        const char* name;
        Prefs prefs;
        int mode;  // KEEP: the one configuration left
        QDate birth;
        Event event;
        // What follows.
        int row;
        int page;  // KEEP: the page before the event
        bool linkEnabled;
        bool joinHeld;
        int settingsRequests;
        int usageSenders;
        QStringList told;
        QStringList dialogs;
    };
    // adult is exactly 13 today and young is one day younger. Each age check in the table
    // therefore sits on the edge of the rule.
    const QDate adult = thirteenToday();
    // In the table, a joined user under 13 still gets the account row and a settings fetch,
    // because the age rule decides only for users who have not joined. After joining, charging
    // mode reads the manifest and summary and fetches settings. Joining from the page that offers
    // it instead keeps the joining row and starts one usage sender.
    const QDate young = thirteenTomorrow();
    // Each case: what the window has and what happens; then the row, the status page, the account
    // link, the join request held, the settings requests and usage senders made, and what it told.
    // clang-format off
    const Case cases[] = {
        {"a profile without preferences, 13 today", Prefs::None, KEEP, adult, PROFILE,
         ROW_CONNECT, KEEP, true, false, 0, 0, {}, {}},
        {"a profile without preferences, 13 tomorrow", Prefs::None, KEEP, young, PROFILE,
         ROW_HIDDEN, KEEP, false, false, 0, 0, {}, {}},
        {"a profile, not joined, 13", Prefs::NotJoined, KEEP, adult, PROFILE,
         ROW_CONNECT, KEEP, true, false, 0, 0, {}, {}},
        {"a profile, not joined, under 13", Prefs::NotJoined, KEEP, young, PROFILE,
         ROW_HIDDEN, KEEP, false, false, 0, 0, {}, {}},
        {"a profile, joined: the settings are fetched", Prefs::Joined, KEEP, young, PROFILE,
         ROW_ACCOUNT, KEEP, true, false, 1, 0, {}, {}},
        {"Connect", Prefs::NotJoined, KEEP, adult, CONNECT,
         ROW_JOINING, KEEP, false, true, 0, 0, {}, {}},
        {"the link, not joined, 13", Prefs::NotJoined, CHARGING, adult, LINK,
         ROW_JOINING, KEEP, false, true, 0, 0, {}, {}},
        {"the link, not joined, under 13", Prefs::NotJoined, CHARGING, young, LINK,
         ROW_CONNECT, KEEP, false, false, 0, 0, {}, {}},
        {"the link, joined: the account page", Prefs::Joined, KEEP, young, LINK,
         ROW_ACCOUNT, KEEP, false, false, 0, 0, {"showWebPage"}, {}},
        {"joined while charging", Prefs::NotJoined, CHARGING, adult, COMPLETED,
         ROW_ACCOUNT, KEEP, false, false, 1, 0, {"readManifest", "readCourseSummary", "writePreferences"}, {}},
        {"joined from the page that offers it", Prefs::NotJoined, KEEP, adult, COMPLETED,
         ROW_JOINING, KEEP, false, false, 0, 1, {"writePreferences"}, {}},
        {"the sign-up cancelled or timed out", Prefs::NotJoined, KEEP, adult, CANCELLED,
         ROW_CONNECT, KEEP, false, false, 0, 0, {}, {}},
        {"the sign-up failed", Prefs::NotJoined, CHARGING, adult, FAILED,
         ROW_CONNECT, KEEP, false, false, 0, 0, {}, {"Stridely registration problem"}},
        {"the service does not know the tokens", Prefs::Joined, KEEP, adult, SETTINGS_MISSING,
         ROW_CONNECT, KEEP, true, false, 1, 0, {"writePreferences"}, {}},
        {"the settings cannot be fetched", Prefs::Joined, KEEP, adult, SETTINGS_FAILED,
         ROW_ACCOUNT, page_networkIssue, true, false, 1, 0, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // Each case gets a fresh window from prepare() and closes it at the end. Mode, profile and
        // held requests never leak between cases.
        SCOPED_TRACE(c.name);
        prepare(c.prefs);
        WatchWindowProbe probe(window);
        if (c.mode != KEEP)
            probe.setMode(c.mode);
        // The profile is stored before the event. The PROFILE and settings events then deliver the
        // same profile through onUpdateWatchSettings.
        probe.setUserProfile(profileBornOn(c.birth));
        // Taken after the mode is set, so a KEEP page is compared with the page that mode shows.
        const int pageBefore = page();
        Told told(window);
        // Every dialog is answered with 1 and its title is recorded. Only the failed sign-up
        // expects a dialog.
        DialogAnswerer answerer([](MessageDialog&) { return 1; });

        switch (c.event)
        {
        case PROFILE: window->onUpdateWatchSettings(watchId, profileBornOn(c.birth)); break;
        case CONNECT: window->onJoinQueltoStridely(); break;
        case LINK: window->onStridelyURL(); break;
        case COMPLETED: complete(join(), watchId); break;
        case CANCELLED: emit join()->stridelyRegistrationCancelled(watchId); break;
        case FAILED: emit join()->stridelyRegistrationError(watchId); break;
        // Both settings outcomes first trigger a fetch with the profile, then answer the request
        // that fetch made.
        case SETTINGS_MISSING:
        case SETTINGS_FAILED:
            window->onUpdateWatchSettings(watchId, profileBornOn(c.birth));
            // An ASSERT here stops the whole test, not only this case.
            ASSERT_NE(settingsRequest(), nullptr);
            if (c.event == SETTINGS_MISSING)
                emit settingsRequest()->stridelyUserMissing(watchId);
            else
                emit settingsRequest()->stridelyUserFailure(watchId);
            break;
        }

        EXPECT_EQ(rowState(), c.row);
        EXPECT_EQ(spinnerTurns(), c.row == ROW_JOINING);
        EXPECT_EQ(page(), c.page == KEEP ? pageBefore : c.page);
        EXPECT_EQ(child<QPushButton>("pushButton_stridelyLink")->isEnabled(), c.linkEnabled);
        EXPECT_EQ(joinRequest() != nullptr, c.joinHeld);
        // Counts the settings requests still alive after the event, not the ones ever made.
        // Joining while charging leaves one.
        EXPECT_EQ(window->findChildren<GetUserRequestStridely*>().size(), c.settingsRequests);
        EXPECT_EQ(window->findChildren<UsageDataSender*>().size(), c.usageSenders);
        EXPECT_EQ(told.names(), c.told);
        EXPECT_EQ(answerer.titles, c.dialogs);
        closeWindow();
    }
}

TEST_F(WatchWindowAccount, JoiningAgainstTheSportsService)
{
    // The registration's consumer pair and a service on this computer that makes the user wait once.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The ini file lives in the temporary folder and is removed with it when the test ends.
    QSettings keys(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
    keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerKey"), QStringLiteral("dummy-key"));
    keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerSecret"), QStringLiteral("dummy-secret"));
    KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));
    // A shared_ptr that owns a null pointer still calls its deleter when destroyed. This works as
    // a scope guard that clears the global consumer keys, even when an ASSERT returns early.
    const std::shared_ptr<void> keysReset(nullptr, [](void*) { KeysAndTokens::setConsumerKeys(nullptr); });
    // Two replies are queued for /poll. The first reports Processing, so the window must poll
    // again. Only the second carries the tokens.
    server.enqueueFor("/poll", LocalHttpServer::Reply::json("{\"status\":\"Processing\"}"));
    server.enqueueFor("/poll",
                      LocalHttpServer::Reply::json(
                          "{\"status\":\"AccessKey\",\"access_token\":\"TOKEN-1\",\"access_secret\":\"SECRET-1\"}"));

    prepare(Prefs::NotJoined);
    ConfigService* service = WatchWindowProbe(window).configService();
    // Both sign-up addresses point at the local server, so the whole join runs through real HTTP.
    service->setServiceUrl(QLatin1String(CSKey::user_register), server.url(QStringLiteral("/register")));
    service->setServiceUrl(QLatin1String(CSKey::user_register_poll), server.url(QStringLiteral("/poll")));
    // In CHARGING mode a finished join reads the manifest and course summary, which gives the test
    // a signal to wait on.
    WatchWindowProbe(window).setMode(CHARGING);
    // A fixed birth date, so the sign-up address can be checked for it in ISO form in the "d"
    // query item.
    WatchWindowProbe(window).setUserProfile(profileBornOn(QDate(1980, 6, 15)));
    Told told(window);

    child<QPushButton>("pushButton_connect_notRegistered")->click();
    EXPECT_EQ(rowState(), ROW_JOINING);
    ASSERT_EQ(told.page.size(), 1);  // the sign-up page, handed to the browser
    const QUrl signUp(told.page.first().first().toString());
    EXPECT_EQ(signUp.path(), QStringLiteral("/register"));
    EXPECT_EQ(QUrlQuery(signUp).queryItemValue(QStringLiteral("d")), QStringLiteral("1980-06-15"));

    // readManifest arrives only after polling has returned the tokens and the join has completed.
    // The 20-second limit covers both polls.
    ASSERT_TRUE(waitFor(told.manifest, 1, 20000));
    EXPECT_EQ(rowState(), ROW_ACCOUNT);
    EXPECT_EQ(told.summary.size(), 1);
    ASSERT_FALSE(told.writes.isEmpty());
    // The tokens from the second poll reply end up in the written preferences.
    const PreferenceData data = written(told.writes);
    EXPECT_TRUE(data.stridelyEnabled);
    EXPECT_EQ(data.stridelyToken, QStringLiteral("TOKEN-1"));
    EXPECT_EQ(data.stridelyTokenSecret, QStringLiteral("SECRET-1"));
    EXPECT_EQ(joinRequest(), nullptr);
    EXPECT_NE(settingsRequest(), nullptr);
    // No log line may contain the access secret, whichever function logged it.
    for (const Logger::Entry& entry : log.entries())
        EXPECT_FALSE(entry.text.contains(QLatin1String("SECRET-1"))) << entry.where.toStdString();
}

TEST_F(WatchWindowAccount, CancelAfterCompletionOnThePageThatOffersJoining)
{
    // Once joined from that page the row keeps its "CANCEL"; the request is gone by then.
    server.setDefaultReply(LocalHttpServer::Reply::json(
        R"({"environment": "prod", "program": "release", "services": {"activity_upload": ")"
        + server.url(QStringLiteral("/usage")).toUtf8() + R"("}, "values": {}})"));
    prepare(Prefs::NotJoined);
    // These preconditions make sure the join starts from the page that offers joining, not from a
    // charging watch.
    ASSERT_EQ(WatchWindowProbe(window).joinRequest(), nullptr);
    ASSERT_EQ(window->mode(), NOTREGISTERED);
    ASSERT_EQ(page(), page_stridelyNotRegistered);

    child<QPushButton>("pushButton_connect_notRegistered")->click();
    QPointer<JoinStridelyRequest> request(joinRequest());
    ASSERT_FALSE(request.isNull());
    complete(request, watchId);
    // The completed request is deleted later rather than at once, so the test waits for it.
    ASSERT_TRUE(waitForDeletion(request.data(), 10000));
    EXPECT_EQ(rowState(), ROW_JOINING);
    EXPECT_TRUE(child<QWidget>("pushButton_stridely_account_cancel")->isVisibleTo(window));

    // A click and a direct call both cancel after completion. Neither may bring the row back from
    // joining, because no request is left to cancel.
    child<QPushButton>("pushButton_stridely_account_cancel")->click();
    window->onCancelStridelyRegistration();
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onCancelStridelyRegistration"), QString()));
    EXPECT_EQ(rowState(), ROW_JOINING);

    // The usage data went out asking for the exporters, and the watch restarts after them.
    ASSERT_TRUE(waitFor([this]() { return WatchWindowProbe(window).restartRequired(); }));
    QList<LocalHttpServer::Request> posts;
    for (const LocalHttpServer::Request& request : server.requests())
        if (request.route() == "/usage")
            posts << request;
    // Exactly two posts are expected: one from the configuration in prepare() and one started by
    // the completed join.
    ASSERT_EQ(posts.size(), 2);  // the configuration's, then the one after joining
    bool populate = false;
    // Scans the multipart parts of the later post for a populateExporters field whose body is 1.
    for (const FormPart& part : formParts(posts.last()))
        populate = populate
                   || (part.header("Content-Disposition").contains("name=\"populateExporters\"") && part.body == "1");
    EXPECT_TRUE(populate);
}

TEST_F(WatchWindowAccount, ASecondJoinEndsTheFirst)
{
    prepare(Prefs::NotJoined);
    QSignalSpy pages(window, &WatchMainWindow::WatchWindowState);
    QPointer<JoinStridelyRequest> first(join());
    ASSERT_FALSE(first.isNull());
    // The spy is attached before the second join, so the cancellation that join causes is caught.
    QSignalSpy firstCancelled(first.data(), &JoinStridelyRequest::stridelyRegistrationCancelled);
    JoinStridelyRequest* second = join();
    EXPECT_NE(second, first.data());
    // Exactly one cancellation: the replaced request is ended once and is not reused.
    EXPECT_EQ(firstCancelled.count(), 1);
    EXPECT_EQ(rowState(), ROW_JOINING);
    EXPECT_TRUE(spinnerTurns());
    EXPECT_TRUE(waitForDeletion(first.data(), 10000));

    // Cancelling now ends the second, which is let go too.
    QPointer<JoinStridelyRequest> secondGone(second);
    // With no earlier request left, cancelling returns the row to connect and clears the held
    // pointer.
    window->onCancelStridelyRegistration();
    EXPECT_EQ(rowState(), ROW_CONNECT);
    EXPECT_EQ(joinRequest(), nullptr);
    EXPECT_TRUE(waitForDeletion(secondGone.data(), 10000));
}

TEST_F(WatchWindowAccount, EndedRequestsAreLetGo)
{
    prepare(Prefs::Joined);
    DialogAnswerer answerer([](MessageDialog&) { return 1; });
    // Each makes a request and ends it. A test's signal comes from outside any event loop, so the
    // dialog's loop may already delete the failed join.
    const auto fetch = [this]() {
        const QList<GetUserRequestStridely*> before = window->findChildren<GetUserRequestStridely*>();
        window->RetrieveStridelySettings();
        for (GetUserRequestStridely* request : window->findChildren<GetUserRequestStridely*>())
            if (!before.contains(request))
                return request;
        return static_cast<GetUserRequestStridely*>(nullptr);
    };
    using Ending = std::function<void(QPointer<QObject>&)>;
    struct Case
    {
        const char* name;
        Ending end;
    };
    const Case cases[] = {
        {"a failed join",
         [this](QPointer<QObject>& aEnded) {
             JoinStridelyRequest* request = join();
             aEnded = request;
             emit request->stridelyRegistrationError(watchId);
         }},
        {"a cancelled join",
         [this](QPointer<QObject>& aEnded) {
             JoinStridelyRequest* request = join();
             aEnded = request;
             emit request->stridelyRegistrationCancelled(watchId);
         }},
        {"a completed join",
         [this](QPointer<QObject>& aEnded) {
             JoinStridelyRequest* request = join();
             aEnded = request;
             complete(request, watchId);
         }},
        {"settings fetched",
         [this, fetch](QPointer<QObject>& aEnded) {
             GetUserRequestStridely* request = fetch();
             aEnded = request;
             emit request->stridelyUserRetrieved(watchId, profileBornOn(thirteenToday()), QString());
         }},
        {"settings that cannot be fetched",
         [this, fetch](QPointer<QObject>& aEnded) {
             GetUserRequestStridely* request = fetch();
             aEnded = request;
             emit request->stridelyUserFailure(watchId);
         }},
        {"settings of tokens the service does not know",
         [this, fetch](QPointer<QObject>& aEnded) {
             GetUserRequestStridely* request = fetch();
             aEnded = request;
             emit request->stridelyUserMissing(watchId);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts in CHARGING mode, whatever the previous case left.
        WatchWindowProbe(window).setMode(CHARGING);
        QPointer<QObject> ended;
        c.end(ended);
        EXPECT_TRUE(waitForDeletion(ended, 10000));
        // Whatever way a join ends, the window holds no join request afterwards.
        EXPECT_EQ(joinRequest(), nullptr);
    }
}

TEST_F(WatchWindowAccount, AnotherWatchsResultsLeaveNoTrace)
{
    prepare(Prefs::Joined);
    const int row = rowState();
    Told told(window);
    // Only lines logged by WatchMainWindow are checked, because other threads may log during the
    // calls.
    const LogCapture quiet;  // the window's own lines only: other threads may log meanwhile
    QString token = QStringLiteral("T");
    QString secret = QStringLiteral("S");
    // Every result slot is called with the other watch's id, including failure slots that would
    // otherwise switch pages and completions that would write preferences.
    window->onUpdateWatchSettings(OTHER_WATCH, profileBornOn(thirteenTomorrow()));
    window->onSaveStridelyTokens(OTHER_WATCH, token, secret);
    window->onStridelyRegistrationComplete(OTHER_WATCH);
    window->onStridelyRegistrationError(OTHER_WATCH);
    window->onStridelyRegistrationCancelled(OTHER_WATCH);
    window->onStridelySettingsRetrieved(OTHER_WATCH, profileBornOn(thirteenToday()), QStringLiteral("a@b.c"));
    window->onStridelySettingsFailure(OTHER_WATCH);
    window->onStridelySettingsMissing(OTHER_WATCH);
    window->onMMFSettingsRetrieved(OTHER_WATCH, QStringLiteral("42"));
    window->onMMFSettingsFailure(OTHER_WATCH);

    for (const Logger::Entry& entry : quiet.entries())
        if (entry.where.startsWith(QLatin1String("WatchMainWindow::")))
            ADD_FAILURE() << entry.where.toStdString() << ": " << entry.text.toStdString();
    EXPECT_EQ(rowState(), row);
    EXPECT_TRUE(told.names().isEmpty());
    // The failure slots for the other watch must not switch to the network-issue page.
    EXPECT_NE(page(), page_networkIssue);
    EXPECT_TRUE(window->findChildren<GetUserRequestStridely*>().isEmpty());
}

TEST_F(WatchWindowAccount, TheAccountsSettings)
{
    prepare(Prefs::Joined);
    const QString where = QStringLiteral("WatchMainWindow::onStridelySettingsRetrieved");
    const UserProfile own = profileBornOn(QDate(1980, 6, 15));
    window->onUpdateWatchSettings(watchId, own);
    ASSERT_NE(settingsRequest(), nullptr);
    Told told(window);

    // The service's language is not the watch's: a profile that differs only there is not written.
    UserProfile received = own;
    received.language = WATCH_LANGUAGE + 1;
    // The e-mail arrives with backslash escapes. The label and the log show it unescaped, and the
    // log also keeps the raw form in brackets.
    emit settingsRequest()->stridelyUserRetrieved(watchId, received, QStringLiteral("first\\.last\\@example.com"));
    EXPECT_EQ(child<QLabel>("label_stridely_account_id")->text(), QStringLiteral("first.last@example.com"));
    EXPECT_EQ(log.texts(where),
              QStringList({QStringLiteral("Email: first.last@example.com (first\\.last\\@example.com)"),
                           QStringLiteral("User profile write not required")}));
    EXPECT_EQ(told.profile.count(), 0);

    // Settings once fetched are not fetched again.
    const auto settingsGone = [this]() { return waitFor([this]() { return settingsRequest() == nullptr; }); };
    ASSERT_TRUE(settingsGone());
    // A second profile update after a successful fetch starts no request and logs that settings
    // were already retrieved.
    window->onUpdateWatchSettings(watchId, own);
    EXPECT_EQ(settingsRequest(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onUpdateWatchSettings"),
                             QStringLiteral("Already retrieved Stridely settings")));

    // A changed profile goes to the watch with the watch's language.
    window->RetrieveStridelySettings();
    // The weight differs by 1000 from the watch's profile, so a write is needed. The saved profile
    // keeps that weight but has the watch's language in place of the service's.
    received.weight = own.weight + 1000;
    emit settingsRequest()->stridelyUserRetrieved(watchId, received, QStringLiteral("first.last@example.com"));
    ASSERT_EQ(told.profile.count(), 1);
    EXPECT_EQ(told.profile.first().at(0).value<SessionID>(), watchId);
    const UserProfile sent = told.profile.first().at(1).value<UserProfile>();
    EXPECT_EQ(sent.language, WATCH_LANGUAGE);
    EXPECT_EQ(sent.weight, own.weight + 1000);
    EXPECT_EQ(log.texts(where).last(), QStringLiteral("User profile changed write to watch required"));
    ASSERT_TRUE(settingsGone());

    // The account page carries the e-mail as text of its address.
    window->onStridelyURL();
    ASSERT_EQ(told.page.count(), 1);
    EXPECT_EQ(told.page.first().first().toString(), ACCOUNT_PAGE.arg(QStringLiteral("first.last%40example.com")));

    // The service no longer knows the tokens: the sports service is switched off on the watch.
    window->RetrieveStridelySettings();
    emit settingsRequest()->stridelyUserMissing(watchId);
    EXPECT_FALSE(written(told.writes).stridelyEnabled);
    EXPECT_EQ(rowState(), ROW_CONNECT);
}

TEST_F(WatchWindowAccount, TheTokensGoToTheWatch)
{
    struct Case
    {
        const char* name;
        unsigned product;
        bool autoOpen;
    };
    // prepare() switches auto-open on in both cases. The golf watch's written preferences show it
    // turned off again.
    const Case cases[] = {{"a watch", PLAIN_WATCH, true}, {"a golf watch opens no activity page", GOLF_WATCH, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        prepare(Prefs::NotJoined, deviceOf(c.product));
        QSignalSpy writes(window, &WatchMainWindow::writePreferences);
        QString token = QStringLiteral("T0KEN");
        QString secret = QStringLiteral("S3CRET");
        window->onSaveStridelyTokens(watchId, token, secret);
        // Saving the tokens writes the preferences exactly once, with the sports service switched
        // on.
        ASSERT_EQ(writes.count(), 1);
        const PreferenceData data = written(writes);
        EXPECT_TRUE(data.stridelyEnabled);
        EXPECT_EQ(data.stridelyToken, token);
        EXPECT_EQ(data.stridelyTokenSecret, secret);
        EXPECT_EQ(data.stridelyAutoOpen, c.autoOpen);
        closeWindow();
    }
    // Without preferences there is nothing to keep them in.
    makeWindow();
    const LogCapture withoutPreferences;
    QString token = QStringLiteral("T0KEN");
    QString secret = QStringLiteral("S3CRET");
    window->onSaveStridelyTokens(watchId, token, secret);
    EXPECT_TRUE(withoutPreferences.texts(QStringLiteral("WatchMainWindow::onSaveStridelyTokens")).isEmpty());
}

TEST_F(WatchWindowAccount, TheAgeRule)
{
    struct Case
    {
        QDate birth;
        QDate today;
        bool adult;
    };
    // Every case agrees with birth <= today.addYears(-13). For example, 2024-02-29 minus 13 years
    // gives 2011-02-28, so a birth on 2011-02-28 counts as adult and 2011-03-01 does not. Likewise
    // 2025-02-28 minus 13 gives 2012-02-28, so a child born on 29 February is under 13 that day
    // and adult the day after.
    const Case cases[] = {
        {QDate(2010, 5, 20), QDate(2023, 5, 20), true},  // 13 today
        {QDate(2010, 5, 21), QDate(2023, 5, 20), false}, {QDate(1950, 1, 1), QDate(2023, 5, 20), true},
        {QDate(2011, 2, 28), QDate(2024, 2, 29), true},  // 29 February counts back to 28 February
        {QDate(2011, 3, 1), QDate(2024, 2, 29), false},  {QDate(2012, 2, 29), QDate(2025, 2, 28), false},
        {QDate(2012, 2, 29), QDate(2025, 3, 1), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchAccount::isAdult(c.birth, c.today), c.adult)
            << c.birth.toString(Qt::ISODate).toStdString() << " on " << c.today.toString(Qt::ISODate).toStdString();
}

TEST_F(WatchWindowAccount, TheMapMyFitnessUserId)
{
    prepare(Prefs::Joined);
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    const auto answer = [this](const QString& aUserId) {
        // The test builds the MMF request itself, with the window as parent, and connects it to
        // the slot. The emitted result then reaches the window the way a real request's would.
        auto* request = new GetUserRequestMMF(false, watchId, PreferenceData(), nullptr, window);
        QObject::connect(request, &GetUserRequestMMF::mmfUserRetrieved, window,
                         &WatchMainWindow::onMMFSettingsRetrieved);
        QPointer<GetUserRequestMMF> gone(request);
        emit request->mmfUserRetrieved(watchId, aUserId);
        // Once the result is handled, the window deletes the request.
        EXPECT_TRUE(waitForDeletion(gone.data(), 10000));
    };
    answer(QStringLiteral("1234"));
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(written(writes).mmfUserId, QStringLiteral("1234"));
    // A stored id is never replaced.
    answer(QStringLiteral("5678"));
    EXPECT_EQ(writes.count(), 1);

    // A failure switches to the network-issue page and logs an error that names the watch id.
    window->onMMFSettingsFailure(watchId);
    EXPECT_EQ(page(), page_networkIssue);
    bool logged = false;
    for (const Logger::Entry& entry : log.entries())
        logged = logged
                 || (entry.level == Logger::Error
                     && entry.where == QLatin1String("WatchMainWindow::onMMFSettingsFailure")
                     && entry.text == QStringLiteral("Failed to retrieve MMF settings for MUID-WINDOW-1 => problem"));
    EXPECT_TRUE(logged);
}

TEST_F(WatchWindowAccount, TheHelpPagesAndTheAnonymousDataSwitch)
{
    // An unconfigured window opens only the support page. The privacy and apps pages emit nothing.
    makeWindow();
    Told told(window);
    // Before the watch is configured only the support page opens.
    child<QPushButton>("pushButton_support")->click();
    window->onMoreInforAnonUploads();
    window->onOpenWebExporters();
    ASSERT_EQ(told.page.count(), 1);
    EXPECT_TRUE(told.page.first().first().toString().endsWith(QLatin1String("/app/answers/list/p/2679/locale/en_US")));
    closeWindow();

    // Privacy addresses are kept per environment name. The "prod" pattern takes the current locale
    // in %1. The guard below clears both when the test ends.
    SystemConfig::SetPrivacyUrl(QStringLiteral("prod"), QStringLiteral("https://privacy.example.invalid/%1/prod"));
    SystemConfig::SetPrivacyUrl(QStringLiteral("default"), QStringLiteral("https://privacy.example.invalid/other"));
    const std::shared_ptr<void> privacyReset(nullptr, [](void*) {
        SystemConfig::SetPrivacyUrl(QStringLiteral("prod"), QString());
        SystemConfig::SetPrivacyUrl(QStringLiteral("default"), QString());
    });
    prepare(Prefs::Joined);
    Told configured(window);
    window->onMoreInforAnonUploads();
    // With no exporter_management address configured, nothing is opened. Only the call after the
    // address is set emits a page.
    window->onOpenWebExporters();  // the configuration names no such page
    WatchWindowProbe(window).configService()->setServiceUrl(QLatin1String(CSKey::exporter_management),
                                                            QStringLiteral("https://apps.example.invalid/"));
    window->onOpenWebExporters();
    // Two pages in order: the privacy page with the locale filled in, then the apps page.
    ASSERT_EQ(configured.page.count(), 2);
    EXPECT_EQ(configured.page.at(0).first().toString(),
              QStringLiteral("https://privacy.example.invalid/%1/prod").arg(Locales::instance()->getLocale()));
    EXPECT_EQ(configured.page.at(1).first().toString(), QStringLiteral("https://apps.example.invalid/"));

    // Each click writes the choice, also the one already made.
    window->EnableApp();
    // anon_1 is clicked twice. Clicking an already checked choice still writes the preferences,
    // and names ending in 1 write true.
    for (const char* button : {"radioButton_anon_0", "radioButton_anon_1", "radioButton_anon_1"})
    {
        SCOPED_TRACE(button);
        const int before = configured.writes.count();
        child<QRadioButton>(button)->click();
        ASSERT_EQ(configured.writes.count(), before + 1);
        EXPECT_EQ(written(configured.writes).sendAnonymousData, QByteArray(button).endsWith('1'));
    }
}
