// Joining the maker's service against a local service: the signed sign-up address as a browser
// sends it, the polls with their retry count, the answers' status words, the time-out, cancelling
// and starting over, no token or secret in the log or the error reports, and no plain http to
// another computer.
#include "TarrowServices/JoinStridelyRequest.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ReceivedOAuth.h"

#include "ErrorReports.h"

#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Reply = LocalHttpServer::Reply;

const int PATIENCE_MS = 15000;
// MUID is both the session the signals must carry and the device_id the service must receive.
// WATCH is built from the same text, so the id checks in Outcome and in the query agree.
const QString MUID = QStringLiteral("MUID-JOIN-1");
const SessionID WATCH(MUID.toStdWString());
// Dummy credentials: no service knows them. The secret's signs must survive the encoding.
const QString CONSUMER_KEY = QStringLiteral("dummy-registration-consumer");
const QString CONSUMER_SECRET = QStringLiteral("dummy registration+secret/=&");
// Distinct marker strings: finding either one in a log line or an error report means the value
// leaked.
const QByteArray TOKEN = "TOKEN-SEEN-NOWHERE";
const QByteArray SECRET = "SECRET-SEEN-NOWHERE";

// Only the product id differs between the two devices. With the first id, the test expects the
// sign-up address to gain devicetype=golf; with the other, it expects no devicetype item at all.
FitnessDeviceInfo device(bool aGolf)
{
    FitnessDeviceInfo info(WATCH.getUniqueWString());
    info.setProductId(aGolf ? "0x4c040000" : "0xe9030000");
    return info;
}

// Worked numbers the sign-up test checks: weight 75999 must become w=75 and height 1659 must
// become h=165, so the values are cut, not rounded to 76 or 166. isMale false gives s=0, units 2
// gives both uw and uh, and the leap-day birth date must never reach a log.
UserProfile profile()
{
    UserProfile user;
    user.weight = 75999;
    user.height = 1659;
    user.dateOfBirth = QDate(1984, 2, 29);
    user.isMale = false;
    user.language = 4;
    user.units = 2;
    user.weekStartDay = TarrowDayOfWeek::Monday();
    return user;
}

// aStatus is pasted in raw, so callers quote it for a JSON string or pass true, false or 1 bare.
// For example, status("\"Not Yet\"") gives {"status":"Not Yet"}. With aWithTokens, TOKEN and
// SECRET are added as access_token and access_secret.
QByteArray status(const QByteArray& aStatus, bool aWithTokens = false)
{
    QByteArray body = "{\"status\":" + aStatus;
    if (aWithTokens)
        body += ",\"access_token\":\"" + TOKEN + "\",\"access_secret\":\"" + SECRET + "\"";
    return body + "}";
}

// What one request told its owner.
struct Outcome
{
    // Every lambda is tied to context, so the connections end when the Outcome is destroyed. Each
    // test declares its Outcome after its request, so the Outcome goes first and no lambda runs on
    // a dead one. order records only the end signals, letting tests compare whole sequences such
    // as tokens then complete.
    explicit Outcome(JoinStridelyRequest& aRequest)
    {
        QObject::connect(&aRequest, &JoinStridelyRequest::showWebPage, &context,
                         [this](const QString& aUrl) { pages << aUrl; });
        QObject::connect(&aRequest, &JoinStridelyRequest::stridelyTokensRetrieved, &context,
                         [this](const SessionID& aID, QString& aToken, QString& aSecret) {
                             // Checked on every delivery, so tokens sent for a different session
                             // fail the test even if the values are right.
                             EXPECT_EQ(aID, WATCH);
                             tokens << aToken << aSecret;
                             order << QStringLiteral("tokens");
                         });
        QObject::connect(&aRequest, &JoinStridelyRequest::stridelyRegistrationComplete, &context,
                         [this](const SessionID&) { order << QStringLiteral("complete"); });
        QObject::connect(&aRequest, &JoinStridelyRequest::stridelyRegistrationCancelled, &context,
                         [this](const SessionID&) { order << QStringLiteral("cancelled"); });
        QObject::connect(&aRequest, &JoinStridelyRequest::stridelyRegistrationError, &context,
                         [this](const SessionID&) { order << QStringLiteral("error"); });
    }

    // Receiver object for all the connections above; it is never used for anything else.
    QObject context;
    QStringList pages;
    QStringList tokens;
    QStringList order;
};

class JoinStridelyTest : public ::testing::Test
{
protected:
    // The temporary folder must exist before configure writes keys.ini into it. The server must be
    // listening before configure asks it for addresses. With the default reply, any poll without a
    // queued answer keeps the request waiting.
    void SetUp() override
    {
        ASSERT_TRUE(keysFolder.isValid());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        configure();
        server.setDefaultReply(Reply::json(status("\"Not Yet\"")));
    }

    // Addresses on the local service and the dummy pair.
    void configure()
    {
        // The consumer pair goes through an ini file under the StridelyRegistration group and is
        // installed with a static call, which is why TearDown must clear it. Loops call configure
        // again to undo the damage the previous case did.
        QSettings keys(keysFolder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerKey"), CONSUMER_KEY);
        keys.setValue(QStringLiteral("OAuthConsumers/StridelyRegistration/ConsumerSecret"), CONSUMER_SECRET);
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));
        config.setMUID(MUID);
        config.setServiceUrl(QLatin1String(CSKey::user_register), server.url(QStringLiteral("/register")));
        config.setServiceUrl(QLatin1String(CSKey::user_register_poll), server.url(QStringLiteral("/poll")));
    }

    void TearDown() override
    {
        // Both settings are process-wide and outlive the fixture. Without this reset, the next
        // test would inherit a missing key pair or the 2-second limit.
        KeysAndTokens::setConsumerKeys(nullptr);
        SystemConfig::SetStridelRegistrationTimeoutSecs(0);
    }

    // The requests are kept in arrival order. route() matches "/poll" even when the poll address
    // carries its own query, such as ?channel=desk.
    QList<LocalHttpServer::Request> polls() const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request& request : server.requests())
            if (request.route() == "/poll")
                found << request;
        return found;
    }

    // A non-null result means an answer asked for another poll and the request is waiting out the
    // gap. Once a test restarts the timer with another interval, this no longer finds it until the
    // request arms it again at POLL_GAP_MS. Each wait therefore matches one fresh answer.
    static QTimer* pollTimer(JoinStridelyRequest& aRequest)
    {
        for (QTimer* timer : aRequest.findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() == JoinStridelyRequest::POLL_GAP_MS)
                return timer;
        return nullptr;
    }

    // Waits for the answer that asks to poll again, then lets the next poll go at once.
    static bool pollNow(JoinStridelyRequest& aRequest)
    {
        // Returns false after PATIENCE_MS without a waiting timer, so the caller's ASSERT fails
        // instead of the test hanging.
        if (!QTest::qWaitFor([&aRequest] { return pollTimer(aRequest) != nullptr; }, PATIENCE_MS))
            return false;
        // Interval 0 fires on the next event loop turn instead of after the gap. It also hides the
        // timer from pollTimer until the next answer arms it.
        pollTimer(aRequest)->start(0);
        return true;
    }

    QTemporaryDir keysFolder;
    LocalHttpServer server;
    ConfigService config;
    ErrorReports errors;
};
}

// The browser's request for the page the request hands out: the profile and the service's own
// query items as signed parameters, in key order and then the protocol's, verified by the service.
TEST_F(JoinStridelyTest, SignUpAddressCarriesTheProfileSignedForTheService)
{
    // The service's own query has a repeated key and an encoded space. The test expects both
    // campaign values to survive, each decoded exactly once.
    config.setServiceUrl(QLatin1String(CSKey::user_register),
                         server.url(QStringLiteral("/register?campaign=spring%20run&campaign=tray")));
    QNetworkAccessManager browser;
    // No proxy, so the GET reaches the local server directly even if the system sets one.
    browser.setProxy(QNetworkProxy::NoProxy);
    for (const bool golf : {false, true})
    {
        SCOPED_TRACE(golf ? "golf" : "other");
        JoinStridelyRequest request(WATCH, nullptr);
        Outcome outcome(request);
        request.StartRegistration(&config, profile(), device(golf));
        ASSERT_EQ(outcome.pages.size(), 1);
        // Parsing strictly and encoding again must give back the same text, so the address handed
        // out is already fully encoded. A "%25" would show an escape encoded a second time, as %20
        // turned into %2520.
        const QUrl page(outcome.pages.first(), QUrl::StrictMode);
        EXPECT_EQ(page.toString(QUrl::FullyEncoded), outcome.pages.first());
        EXPECT_FALSE(outcome.pages.first().contains(QLatin1String("%25"))) << "encoded twice";

        // Requests from the previous loop turn are still recorded, so the scan starts after them.
        const int before = server.requests().size();
        std::unique_ptr<QNetworkReply> opened(browser.get(QNetworkRequest(page)));
        LocalHttpServer::Request sent;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Keeps the last /register request that arrived after this turn's GET; sent.path
                // stays empty until one does.
                for (int i = before; i < server.requests().size(); ++i)
                    if (server.requests().at(i).route() == "/register")
                        sent = server.requests().at(i);
                return !sent.path.isEmpty();
            },
            PATIENCE_MS));

        QList<QByteArray> names;
        for (const LocalHttpServer::Header& item : sent.queryItems())
            names << item.first;
        // The expected order is the service's own items first, then the profile parameters by key,
        // then the protocol's parameters with oauth_signature last. devicetype only appears for
        // golf, sorting between device_id and h.
        QList<QByteArray> expected = {"campaign", "campaign", "d", "device_id"};
        if (golf)
            expected << "devicetype";
        expected << "h"
                 << "l"
                 << "s"
                 << "uh"
                 << "uw"
                 << "v"
                 << "w"
                 << "week_start_day"
                 << "oauth_consumer_key"
                 << "oauth_nonce"
                 << "oauth_signature_method"
                 << "oauth_timestamp"
                 << "oauth_version"
                 << "oauth_signature";
        EXPECT_EQ(names, expected);
        QList<QByteArray> campaigns;
        for (const LocalHttpServer::Header& item : sent.queryItems())
            if (item.first == "campaign")
                campaigns << item.second;
        // Sorted because only the two campaign values matter here, not their order among equal
        // keys.
        std::sort(campaigns.begin(), campaigns.end());
        EXPECT_EQ(campaigns, QList<QByteArray>({"spring run", "tray"}));

        // The consumer key travels a second time as v. For the other device, devicetype is absent
        // from names, so its expected value is empty.
        const struct
        {
            QByteArray name;
            QByteArray value;
        } values[] = {{"v", CONSUMER_KEY.toUtf8()},
                      {"l", "4"},
                      {"w", "75"},
                      {"h", "165"},
                      {"d", "1984-02-29"},
                      {"s", "0"},
                      {"uw", "2"},
                      {"uh", "2"},
                      {"week_start_day", "monday"},
                      {"device_id", MUID.toUtf8()},
                      {"devicetype", golf ? "golf" : ""}};
        for (const auto& v : values)
            EXPECT_EQ(sent.queryValue(v.name), v.value) << v.name.toStdString();

        // The signature rides in the address with no Authorization header, because the page is
        // opened by a browser. There is no token either, so it must verify with the consumer
        // secret and an empty token secret.
        const ReceivedOAuth oauth(sent);
        EXPECT_FALSE(oauth.inHeader());
        EXPECT_TRUE(sent.header("Authorization").isEmpty());
        EXPECT_EQ(oauth.value("oauth_consumer_key"), CONSUMER_KEY.toUtf8());
        EXPECT_TRUE(oauth.value("oauth_token").isEmpty());
        EXPECT_TRUE(oauth.verifies(CONSUMER_SECRET, QString())) << oauth.baseString().toStdString();
        request.CancelRegistration();
    }
}

// Every poll is a signed GET carrying the count of polls before it; a new start counts from 0.
TEST_F(JoinStridelyTest, PollsCountFromZeroAndStartOver)
{
    // The poll address's own query item must appear on every poll, next to retry and device_id.
    config.setServiceUrl(QLatin1String(CSKey::user_register_poll), server.url(QStringLiteral("/poll?channel=desk")));
    JoinStridelyRequest request(WATCH, nullptr);
    Outcome outcome(request);
    // Start shows the page and sends the first poll at once with retry=0. The three pollNow calls
    // then release polls with retry 1, 2 and 3, and the wait below sees the fourth arrive.
    request.StartRegistration(&config, profile(), device(false));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pollNow(request)) << i;
    ASSERT_TRUE(QTest::qWaitFor([this] { return polls().size() == 4; }, PATIENCE_MS));
    // Starting again without cancelling restarts the count, so the fifth poll carries retry=0. It
    // emits no end signal, which the empty order below confirms.
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return polls().size() == 5; }, PATIENCE_MS));

    QList<QByteArray> retries;
    for (const LocalHttpServer::Request& poll : polls())
    {
        retries << poll.queryValue("retry");
        EXPECT_EQ(poll.method, QByteArray("GET"));
        EXPECT_EQ(poll.queryValue("channel"), QByteArray("desk"));
        EXPECT_EQ(poll.queryValue("device_id"), MUID.toUtf8());
        EXPECT_TRUE(ReceivedOAuth(poll).verifies(CONSUMER_SECRET, QString()));
    }
    // The default reply never ends the join, so every poll here is a wait-and-retry and no error
    // report is made.
    EXPECT_EQ(retries, QList<QByteArray>({"0", "1", "2", "3", "0"}));
    EXPECT_EQ(outcome.pages.size(), 2);
    EXPECT_TRUE(outcome.order.isEmpty());
    EXPECT_TRUE(errors.reports.isEmpty());
}

// The status words are tested in a fixed order, without case: any word to wait wins.
TEST_F(JoinStridelyTest, AnswersDecideByTheirStatus)
{
    enum Result
    {
        PollAgain,
        Success,
        Failure
    };
    struct Case
    {
        const char* what;
        Reply reply;
        Result result;
        QList<int> reportTypes;
        QStringList tokens;
    };
    const QStringList both = {QString::fromLatin1(TOKEN), QString::fromLatin1(SECRET)};
    // The wait words win over the success words: "AccessKey Processing" keeps polling even with
    // tokens. "Invalid Signature" and JSON false also keep polling. JSON true succeeds, but a
    // status of 1 fails. Success without tokens hands over two empty strings. A bad JSON answer, a
    // body that is not JSON and an HTTP error status each expect their own report type.
    const std::vector<Case> cases = {
        {"not yet", Reply::json(status("\"Not Yet\"")), PollAgain, {}, {}},
        {"not yet, lower case", Reply::json(status("\"not yet\"")), PollAgain, {}, {}},
        {"false as a word", Reply::json(status("\"false\"")), PollAgain, {}, {}},
        {"JSON false", Reply::json(status("false")), PollAgain, {}, {}},
        {"invalid signature", Reply::json(status("\"Invalid Signature\"")), PollAgain, {}, {}},
        {"started", Reply::json(status("\"STARTED\"")), PollAgain, {}, {}},
        {"processing", Reply::json(status("\"processing\"")), PollAgain, {}, {}},
        {"success word and wait word", Reply::json(status("\"AccessKey Processing\"", true)), PollAgain, {}, {}},
        {"true and not yet", Reply::json(status("\"TRUE, not yet\"", true)), PollAgain, {}, {}},
        {"access key, lower case", Reply::json(status("\"accesskey\"", true)), Success, {}, both},
        {"JSON true", Reply::json(status("true", true)), Success, {}, both},
        {"true without tokens", Reply::json(status("\"TRUE\"")), Success, {}, {QString(), QString()}},
        {"empty status", Reply::json(status("\"\"")), Failure, {16}, {}},
        {"no status", Reply::json("{}"), Failure, {16}, {}},
        {"JSON null", Reply::json("null"), Failure, {16}, {}},
        {"unknown word", Reply::json(status("\"Denied\"")), Failure, {16}, {}},
        {"status a number", Reply::json(status("1")), Failure, {16}, {}},
        {"token a number", Reply::json("{\"status\":\"TRUE\",\"access_token\":5}"), Failure, {16}, {}},
        {"root an array", Reply::json("[\"TRUE\"]"), Failure, {16}, {}},
        {"not JSON", Reply::ok("<html>TRUE</html>"), Failure, {14}, {}},
        {"empty body", Reply::ok(""), Failure, {14}, {}},
        {"server error", Reply::withStatus(500, status("\"TRUE\"", true)), Failure, {15}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reports from the previous case would otherwise add to this case's expected types.
        errors.reports.clear();
        // Queues a single reply for the next /poll; any poll after it gets the default wait
        // answer.
        server.enqueueFor("/poll", c.reply);
        const int before = polls().size();
        JoinStridelyRequest request(WATCH, nullptr);
        Outcome outcome(request);
        request.StartRegistration(&config, profile(), device(false));
        // Ends on either outcome: an end signal, or an armed poll timer meaning the answer said to
        // wait.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !outcome.order.isEmpty() || pollTimer(request) != nullptr; }, PATIENCE_MS));
        QTest::qWait(20);  // a second signal would come at once
        // Exactly one poll per case. An end stops polling, and a wait answer leaves the next poll
        // for after the gap, which is not shortened here.
        EXPECT_EQ(polls().size(), before + 1);
        EXPECT_EQ(errors.types(), c.reportTypes);
        EXPECT_EQ(outcome.tokens, c.tokens);
        switch (c.result)
        {
        case PollAgain:
            EXPECT_TRUE(outcome.order.isEmpty()) << outcome.order.join(QLatin1Char(' ')).toStdString();
            break;
        case Success:
            EXPECT_EQ(outcome.order, QStringList({QStringLiteral("tokens"), QStringLiteral("complete")}));
            EXPECT_EQ(pollTimer(request), nullptr);
            break;
        case Failure:
            EXPECT_EQ(outcome.order, QStringList({QStringLiteral("error")}));
            EXPECT_EQ(pollTimer(request), nullptr);
            break;
        }
        if (!errors.reports.isEmpty())
        {
            // Any report must carry the device's MUID so it can be matched to the watch.
            EXPECT_EQ(errors.reports.first().muid, MUID);
        }
    }
}

// The tokens of an answer reach the owner only: the log and the error reports get a mask.
TEST_F(JoinStridelyTest, NoTokenOrSecretReachesTheLog)
{
    // The first reply is a refused JSON answer holding both tokens. The second is text that is not
    // JSON but holds them. The third is the same long enough to reach the excerpt limit. The last
    // is a real success, whose tokens go to the owner only.
    const std::vector<Reply> replies = {
        Reply::json("{\"status\":\"Denied\",\"access_token\":\"" + TOKEN + "\",\"access_secret\":\"" + SECRET + "\"}"),
        Reply::ok("oops {\"access_token\": \"" + TOKEN + "\", \"access_secret\":\"" + SECRET + "\""),
        // Masked, then cut short: an answer just under the poll's cap reaches neither whole.
        Reply::ok("{\"access_token\":\"" + TOKEN + "\",\"access_secret\":\"" + SECRET + "\","
                  + QByteArray(JoinStridelyRequest::MAX_POLL_REPLY_BYTES - 100, 'x')),
        Reply::json(status("\"AccessKey\"", true)),
    };
    LogCapture log;
    for (const Reply& reply : replies)
    {
        server.enqueueFor("/poll", reply);
        JoinStridelyRequest request(WATCH, nullptr);
        Outcome outcome(request);
        request.StartRegistration(&config, profile(), device(false));
        // Any end signal finishes the case; for the last reply, that is tokens then complete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome.order.isEmpty(); }, PATIENCE_MS));
    }
    // Three reports, one for each failing answer in order; the success makes none.
    ASSERT_EQ(errors.types(), QList<int>({16, 14, 14}));
    QStringList texts;
    for (const ErrorReports::Report& report : errors.reports)
        texts << report.info;
    for (const Logger::Entry& entry : log.entries())
        texts << entry.where + QLatin1Char(' ') + entry.text;
    // The signature of the first poll of the whole test. Like the consumer secret and the birth
    // date, it must not appear in any report or log line.
    const QByteArray signature = ReceivedOAuth(polls().first()).value("oauth_signature");
    bool masked = false;
    for (const QString& text : texts)
    {
        for (const QString& secret : {QString::fromLatin1(TOKEN), QString::fromLatin1(SECRET), CONSUMER_SECRET,
                                      QString::fromLatin1(signature), QStringLiteral("1984-02-29")})
            EXPECT_FALSE(text.contains(secret)) << text.left(200).toStdString();
        // Even the reply close to MAX_POLL_REPLY_BYTES must leave only a short excerpt.
        EXPECT_LT(text.size(), 2 * Logger::EXCERPT_BYTES) << text.left(200).toStdString();
        // At least one text must show TOKEN_MASK, proving the tokens were replaced, not that the
        // whole answer was dropped.
        masked = masked || text.contains(QLatin1String(JoinStridelyRequest::TOKEN_MASK));
    }
    EXPECT_TRUE(masked);
    // The excerpt starts where the answer starts, so the text before the tokens is kept.
    EXPECT_TRUE(errors.reports.at(1).info.startsWith(QLatin1String("oops")));
}

TEST_F(JoinStridelyTest, TimeOutCancelsWhileAnswersAskToWait)
{
    // The limit is read from SystemConfig, which the request's registrationTimeoutSecs reports
    // back below.
    SystemConfig::SetStridelRegistrationTimeoutSecs(2);
    LogCapture log;
    JoinStridelyRequest request(WATCH, nullptr);
    EXPECT_EQ(request.registrationTimeoutSecs(), 2);
    Outcome outcome(request);
    request.StartRegistration(&config, profile(), device(false));
    // Polls every 50 ms instead of every 3 s: the limit counts from the start all the same.
    while (outcome.order.isEmpty())
    {
        // Each wait answer arms the timer again at the gap. Shortening it to 50 ms makes polls
        // repeat quickly until an end signal stops the loop.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !outcome.order.isEmpty() || pollTimer(request) != nullptr; }, PATIENCE_MS));
        if (QTimer* timer = pollTimer(request))
            timer->start(50);
    }
    QTest::qWait(20);
    EXPECT_EQ(outcome.order, QStringList({QStringLiteral("cancelled")}));
    // More than one poll shows the time-out came while polling went on, not in place of the first
    // poll.
    EXPECT_GT(polls().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("JoinStridelyRequest::onPollTimeout"),
                             QStringLiteral("Registration timedout after 2 s")));
    // A time-out ends the join as a cancel: the log entry names onPollTimeout, but no error report
    // is made.
    EXPECT_TRUE(errors.reports.isEmpty());
    EXPECT_EQ(pollTimer(request), nullptr);
}

// Cancelling needs no registration; starting over releases the poll on its way, whose late
// answer reaches nobody.
TEST_F(JoinStridelyTest, CancelAndStartOver)
{
    JoinStridelyRequest idle(WATCH, nullptr);
    Outcome idleOutcome(idle);
    // Even a request that never started emits the cancelled signal.
    idle.CancelRegistration();
    EXPECT_EQ(idleOutcome.order, QStringList({QStringLiteral("cancelled")}));

    // The first poll gets no answer at all; the second gets a success with tokens.
    server.enqueueFor("/poll", Reply::silence());
    server.enqueueFor("/poll", Reply::json(status("\"AccessKey\"", true)));
    JoinStridelyRequest request(WATCH, nullptr);
    Outcome outcome(request);
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return polls().size() == 1; }, PATIENCE_MS));
    // Restarting while the first poll hangs sends a new poll. The success comes from that poll,
    // and the hanging one adds no signal, which the 50 ms wait gives a chance to show.
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome.order.isEmpty(); }, PATIENCE_MS));
    QTest::qWait(50);
    EXPECT_EQ(outcome.order, QStringList({QStringLiteral("tokens"), QStringLiteral("complete")}));
    EXPECT_EQ(polls().size(), 2);

    // A third start, whose poll also hangs, is cancelled. mid(2) skips the two earlier signals, so
    // only cancelled must follow.
    server.enqueueFor("/poll", Reply::silence());
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return polls().size() == 3; }, PATIENCE_MS));
    request.CancelRegistration();
    QTest::qWait(50);
    EXPECT_EQ(outcome.order.mid(2), QStringList({QStringLiteral("cancelled")}));
    // No more than two children may remain, so the abandoned poll's reply is not kept as a child
    // of the request.
    EXPECT_TRUE(request.findChildren<QObject*>().size() <= 2) << "the poll's reply is released";
    EXPECT_TRUE(errors.reports.isEmpty());
}

// Without its addresses or its consumer pair nothing is sent: the start reports what is missing.
TEST_F(JoinStridelyTest, UnconfiguredRegistrationReportsAndSendsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        QString named;
    };
    // Each case removes one thing the start needs: the consumer pair, the sign-up address, or an
    // http(s) poll address. The one report must name what is missing.
    const std::vector<Case> cases = {
        {"no consumer pair", [] { KeysAndTokens::setConsumerKeys(nullptr); }, QStringLiteral("StridelyRegistration")},
        {"no sign-up address", [this] { config.setServiceUrl(QLatin1String(CSKey::user_register), QString()); },
         QStringLiteral("user_register")},
        {"poll address not on the web",
         [this] { config.setServiceUrl(QLatin1String(CSKey::user_register_poll), QStringLiteral("file:///tmp/poll")); },
         QStringLiteral("user_register_poll")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Restores everything the previous case's damage removed before applying this one.
        configure();
        errors.reports.clear();
        c.damage();
        const int before = server.requests().size();
        JoinStridelyRequest request(WATCH, nullptr);
        Outcome outcome(request);
        request.StartRegistration(&config, profile(), device(false));
        // Gives any wrongly sent request time to reach the server before the count is compared.
        QTest::qWait(50);
        EXPECT_EQ(server.requests().size(), before);
        EXPECT_TRUE(outcome.pages.isEmpty());
        EXPECT_TRUE(outcome.order.isEmpty());
        ASSERT_EQ(errors.types(), QList<int>({16}));
        EXPECT_TRUE(errors.reports.first().info.contains(c.named)) << errors.reports.first().info.toStdString();
    }
}

// A poll to a service whose certificate is not trusted fails: the TLS errors are reported, never
// ignored.
TEST_F(JoinStridelyTest, UntrustedServiceFailsThePoll)
{
    // This server's certificate is one the client does not accept, so the handshake cannot
    // succeed.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
    tls.setDefaultReply(Reply::json(status("\"AccessKey\"", true)));
    config.setServiceUrl(QLatin1String(CSKey::user_register_poll), tls.url(QStringLiteral("/poll")));
    JoinStridelyRequest request(WATCH, nullptr);
    Outcome outcome(request);
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome.order.isEmpty(); }, PATIENCE_MS));
    EXPECT_EQ(outcome.order, QStringList({QStringLiteral("error")}));
    // Both report types must appear, so the certificate errors are reported alongside the failed
    // poll rather than dropped.
    EXPECT_TRUE(errors.types().contains(17));
    EXPECT_TRUE(errors.types().contains(15));
    // The handshake fails before any request is read, so the server records none.
    EXPECT_TRUE(tls.requests().isEmpty());
}

// Plain http to another computer would hand the signed addresses and the new account's tokens to
// anyone on the way: neither the sign-up page nor the poll goes there. A server listening on this
// computer's own outside address sees no connection; the same join over loopback gets the tokens.
TEST_F(JoinStridelyTest, PlainHttpGoesToThisComputerOnly)
{
    // Takes the first IPv4 address that is not loopback. Plain http to it must count as another
    // computer even though it belongs to this one.
    QHostAddress outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
    {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
        {
            outside = address;
            break;
        }
    }
    if (outside.isNull())
        GTEST_SKIP() << "this computer has no IPv4 address but loopback";
    LocalHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start(outside)) << elsewhere.errorText().toStdString();
    elsewhere.setDefaultReply(Reply::json(status("\"AccessKey\"", true)));
    const QString host = outside.toString();

    // With the sign-up address elsewhere, no page is shown and the join ends silently. With only
    // the poll elsewhere, the local page is still shown, and the refused poll ends the join with
    // an error.
    const struct
    {
        const char* what;
        bool signUpElsewhere;
        int pages;
        QStringList order;
    } cases[] = {
        {"both addresses elsewhere", true, 0, {}},
        {"the poll elsewhere", false, 1, {QStringLiteral("error")}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        configure();
        errors.reports.clear();
        if (c.signUpElsewhere)
            config.setServiceUrl(QLatin1String(CSKey::user_register), elsewhere.url(QStringLiteral("/register?x=1")));
        config.setServiceUrl(QLatin1String(CSKey::user_register_poll), elsewhere.url(QStringLiteral("/poll?x=1")));
        LogCapture log;
        JoinStridelyRequest request(WATCH, nullptr);
        Outcome outcome(request);
        request.StartRegistration(&config, profile(), device(false));
        QTest::qWait(100);  // a connection would come at once

        // No connection at all, and the local server sees no poll, so the refused request is not
        // sent anywhere else instead.
        EXPECT_EQ(elsewhere.connections(), 0);
        EXPECT_TRUE(polls().isEmpty());
        EXPECT_EQ(outcome.pages.size(), c.pages);
        EXPECT_EQ(outcome.order, c.order);
        EXPECT_TRUE(outcome.tokens.isEmpty());
        EXPECT_EQ(errors.types(), QList<int>({16}));
        EXPECT_EQ(pollTimer(request), nullptr);

        QStringList refusals;
        for (const Logger::Entry& entry : log.entries())
        {
            if (entry.text.startsWith(QLatin1String("Refused")))
                refusals << entry.text;
        }
        // Exactly one refusal line, naming only the scheme and the host.
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals.first().contains(QStringLiteral("\"http\" address on host \"%1\"").arg(host)))
            << refusals.first().toStdString();
        // Scheme and host only: no port, path or query.
        const QString port = QString::number(elsewhere.serverPort());
        for (const QString& part : {QStringLiteral("/poll"), QStringLiteral("/register"), QStringLiteral("x=1"),
                                    QStringLiteral("oauth"), QStringLiteral("device_id"), QStringLiteral("retry"), port})
            EXPECT_FALSE(refusals.first().contains(part)) << part.toStdString();
    }

    // The same join over loopback still completes with both tokens, and the outside server stays
    // untouched.
    configure();
    errors.reports.clear();
    server.enqueueFor("/poll", Reply::json(status("\"AccessKey\"", true)));
    JoinStridelyRequest request(WATCH, nullptr);
    Outcome outcome(request);
    request.StartRegistration(&config, profile(), device(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome.order.isEmpty(); }, PATIENCE_MS));
    EXPECT_EQ(outcome.order, QStringList({QStringLiteral("tokens"), QStringLiteral("complete")}));
    EXPECT_EQ(outcome.tokens, QStringList({QString::fromLatin1(TOKEN), QString::fromLatin1(SECRET)}));
    EXPECT_TRUE(errors.reports.isEmpty());
    EXPECT_EQ(elsewhere.connections(), 0);
}
