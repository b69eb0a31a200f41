// The user's profile from the maker's service: reading the preferences reply, and the two requests
// against a local service with their answers, errors and retries.
#include "TarrowServices/GetUserRequestStridely.h"

#include "TarrowCore/ConfigService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include "ErrorReports.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Reply = LocalHttpServer::Reply;

// Longer than the MMF wait, since some cases time out after a second and a failing retried fetch
// sends eight requests.
const int PATIENCE_MS = 20000;
const QString MUID = QStringLiteral("MUID-PROFILE-1");
const SessionID WATCH(MUID.toStdWString());
// Dummy credentials: no service knows them.
const QString TOKEN = QStringLiteral("dummy-stridely-token");
const QString TOKEN_SECRET = QStringLiteral("dummy-stridely-token-secret");
// The preferences reply used wherever a fetch must get past its first request; 61.5 kg and 1.65 m
// become 61500 and 1650 in the profile.
const QByteArray PREFS =
    "{\"email\":\"runner@example.invalid\",\"gender\":\"female\",\"birthdate\":\"1984-02-29\","
    "\"user_metrics\":{\"weight_kg\":61.5,\"height_metres\":1.65},\"user_prefs\":{\"clock\":\"24hr\"}}";

// Calls the static parser with no network and checks every profile field and the email for each
// body.
TEST(StridelyUserPrefs, RepliesFillTheProfile)
{
    // parsed is the parser's return value. Weight and height are whole thousandths of a kilogram
    // and a metre, as 72.5 giving 72500 shows. zones is how many start/end pairs must be read.
    struct Case
    {
        const char* what;
        QByteArray body;
        bool parsed;
        qint32 weight;
        qint32 height;
        bool male;
        QDate birth;
        bool clock24;
        qint32 units;
        TarrowDayOfWeek weekStart;
        int zones;
        QString email;
    };
    // The first five zones run 100-120, 121-140, 141-160, 161-180 and 181-200. With all seven
    // sent, the cases expect only five to be read.
    const QByteArray sevenZones =
        "[{\"start\":100,\"end\":120},{\"start\":121,\"end\":140},{\"start\":141,\"end\":160},"
        "{\"start\":161,\"end\":180},{\"start\":181,\"end\":200},{\"start\":201,\"end\":210},"
        "{\"start\":211,\"end\":220}]";
    // The week start the profile had before: a reply without a usable one leaves it.
    const TarrowDayOfWeek before = TarrowDayOfWeek::Wednesday();
    const TarrowDayOfWeek sunday = TarrowDayOfWeek::Sunday();
    // Texts match regardless of case ("Male", "24HR", "KM", "KG"). A member of the wrong JSON kind
    // is passed over, like a text user_prefs, an array user_metrics or a numeric week start. A
    // text weight, a text zone start, an object gender or a height of 1e12 makes the parse fail. A
    // week start that is text but no day gives Sunday, and a true weight counts as 1 kg.
    const std::vector<Case> cases = {
        {"everything",
         "{\"email\":\"a@b.example\",\"gender\":\"Male\",\"birthdate\":\"1984-02-29\",\"user_metrics\":"
         "{\"weight_kg\":72.5,\"height_metres\":1.8,\"hr_zones\":"
             + sevenZones
             + "},\"user_prefs\":"
               "{\"clock\":\"24HR\",\"week_start_day\":\"monday\",\"distance\":\"mi\",\"weight\":\"kg\"}}",
         true, 72500, 1800, true, QDate(1984, 2, 29), true, 3, TarrowDayOfWeek::Monday(), 5, "a@b.example"},
        {"fraction cut off, not rounded",
         "{\"gender\":\"male\",\"user_metrics\":{\"weight_kg\":72.0009,\"height_metres\":1.65},"
         "\"user_prefs\":{\"clock\":\"12hr\",\"distance\":\"KM\",\"weight\":\"lb\"}}",
         true, 72000, 1650, true, QDate(), false, 2, before, 0, ""},
        {"metric", "{\"gender\":\"M\",\"user_prefs\":{\"distance\":\"km\",\"weight\":\"KG\"}}", true, 0, 0, true,
         QDate(), false, 0, before, 0, ""},
        {"units from the defaults",
         "{\"gender\":\"female\",\"user_prefs\":{\"distance\":5,\"default\":{\"distance\":\"km\","
         "\"weight\":\"kg\"}}}",
         true, 0, 0, false, QDate(), false, 0, before, 0, ""},
        {"nothing but an object", "{}", true, 0, 0, false, QDate(), false, 1, before, 0, ""},
        {"members of a text are null", "{\"user_prefs\":\"none\",\"user_metrics\":[1]}", true, 0, 0, false, QDate(),
         false, 1, before, 0, ""},
        {"empty zones", "{\"user_metrics\":{\"hr_zones\":[]}}", true, 0, 0, false, QDate(), false, 1, before, 0, ""},
        {"week start not a text", "{\"user_prefs\":{\"week_start_day\":2}}", true, 0, 0, false, QDate(), false, 1,
         before, 0, ""},
        {"week start no day", "{\"user_prefs\":{\"week_start_day\":\"funday\"}}", true, 0, 0, false, QDate(), false, 1,
         sunday, 0, ""},
        {"date in another form", "{\"birthdate\":\"29/02/1984\"}", true, 0, 0, false, QDate(), false, 1, before, 0, ""},
        {"switches as booleans", "{\"gender\":true,\"user_metrics\":{\"weight_kg\":true}}", true, 1000, 0, false,
         QDate(), false, 1, before, 0, ""},
        {"comments", "// from the service\n{\"email\":\"c@d.example\" /* kept */}", true, 0, 0, false, QDate(), false,
         1, before, 0, "c@d.example"},
        {"weight a text", "{\"user_metrics\":{\"weight_kg\":\"72\"}}", false, 75000, 1650, true, QDate(2012, 5, 5),
         false, 1, before, 0, ""},
        {"zone a text, earlier fields kept", "{\"user_metrics\":{\"weight_kg\":80,\"hr_zones\":[{\"start\":\"x\"}]}}",
         false, 80000, 0, false, QDate(), false, 1, before, 0, ""},
        {"gender an object", "{\"gender\":{}}", false, 0, 0, true, QDate(2012, 5, 5), false, 1, before, 0, ""},
        {"height out of range", "{\"user_metrics\":{\"height_metres\":1e12}}", false, 0, 1650, true, QDate(2012, 5, 5),
         false, 1, before, 0, ""},
        {"not JSON", "<html>", false, 75000, 1650, true, QDate(2012, 5, 5), false, 1, before, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UserProfile profile;
        // Set before each parse, so the cases can tell a week start left untouched from one the
        // parser wrote.
        profile.weekStartDay = before;
        QString email;
        // The failing cases expect some fields already written and others not. Their expected
        // values record how far the parse got before it stopped.
        EXPECT_EQ(GetUserRequestStridely::parseUserPrefs(c.body, profile, email), c.parsed);
        EXPECT_EQ(profile.weight, c.weight);
        EXPECT_EQ(profile.height, c.height);
        EXPECT_EQ(profile.isMale, c.male);
        EXPECT_EQ(profile.dateOfBirth, c.birth);
        EXPECT_EQ(profile.is24hr, c.clock24);
        EXPECT_EQ(profile.units, c.units);
        EXPECT_EQ(profile.weekStartDay, c.weekStart) << profile.weekStartDay.ToString().toStdString();
        EXPECT_EQ(profile.hasHeartRateZones, c.zones != 0);
        EXPECT_EQ(email, c.email);
        for (int i = 0; i < c.zones; ++i)
        {
            // Zone i runs from 100+20i, plus one after the first zone, to 120+20i. For example,
            // zone 1 is 121 to 140.
            EXPECT_EQ(profile.heartRateZones[2 * i], 100 + 20 * i + (i > 0 ? 1 : 0)) << i;
            EXPECT_EQ(profile.heartRateZones[2 * i + 1], 120 + 20 * i) << i;
        }
    }
}

class StridelyUserTest : public ::testing::Test
{
protected:
    // Both service addresses point at paths on the local server, so the order of requests shows up
    // in routes().
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        config.setMUID(MUID);
        config.setServiceUrl(QLatin1String(CSKey::user_prefs), server.url(QStringLiteral("/prefs")));
        config.setServiceUrl(QLatin1String(CSKey::setting_get), server.url(QStringLiteral("/settings")));
        preferences.stridelyEnabled = true;
        preferences.stridelyToken = TOKEN;
        preferences.stridelyTokenSecret = TOKEN_SECRET;
        // Zero retries and gaps here too, so a single answer decides a fetch; the retry test
        // raises the count itself.
        GetUserRequestStridely::SetRetryAttempts(0);
        GetUserRequestStridely::SetRetryGapSeconds(0);
    }

    void TearDown() override
    {
        GetUserRequestStridely::SetRetryAttempts(3);
        // The timeout is restored as well, since one test shortens it to a second.
        GetUserRequestStridely::SetTimeoutSecs(40);
        GetUserRequestStridely::SetRetryGapSeconds(5);
    }

    struct Outcome
    {
        QStringList ends;
        UserProfile profile;
        QString email;
    };

    // One fetch to its end, and a moment for a second, wrong signal.
    Outcome fetch(const ConfigService& aConfig)
    {
        Outcome outcome;
        GetUserRequestStridely request(WATCH, preferences, &aConfig, nullptr);
        QObject::connect(&request, &GetUserRequestStridely::stridelyUserRetrieved,
                         [&outcome](const SessionID& aID, UserProfile aProfile, QString aEmail) {
                             EXPECT_EQ(aID, WATCH);
                             outcome.ends << QStringLiteral("retrieved");
                             outcome.profile = aProfile;
                             outcome.email = aEmail;
                         });
        QObject::connect(&request, &GetUserRequestStridely::stridelyUserFailure,
                         [&outcome](const SessionID&) { outcome.ends << QStringLiteral("failure"); });
        QObject::connect(&request, &GetUserRequestStridely::stridelyUserMissing,
                         [&outcome](const SessionID&) { outcome.ends << QStringLiteral("missing"); });
        request.GetUserProfile();
        EXPECT_TRUE(QTest::qWaitFor([&outcome] { return !outcome.ends.isEmpty(); }, PATIENCE_MS));
        // Keeps listening a moment after the first signal, so a second signal would leave two
        // entries in ends.
        QTest::qWait(50);
        return outcome;
    }

    Outcome fetch() { return fetch(config); }

    // The routes of all requests received so far, in order; tests compare the part after the count
    // they took before fetching.
    QList<QByteArray> routes() const
    {
        QList<QByteArray> found;
        for (const LocalHttpServer::Request& request : server.requests())
            found << request.route();
        return found;
    }

    LocalHttpServer server;
    ConfigService config;
    PreferenceData preferences;
    ErrorReports errors;
};
}

// Both requests carry the token pair as basic authentication; the settings come back as they
// are, with the force flag for a conflict answer.
TEST_F(StridelyUserTest, PreferencesThenSettingsMakeTheProfile)
{
    // Runs once with a plain settings answer and once with HTTP 409. Both must end in "retrieved",
    // and only the 409 run sets forceSync.
    for (const bool conflict : {false, true})
    {
        SCOPED_TRACE(conflict ? "force" : "patch");
        const int before = server.requests().size();
        server.enqueueFor("/prefs", Reply::json(PREFS));
        server.enqueueFor("/settings",
                          conflict ? Reply::withStatus(409, "\x01\x02settings") : Reply::ok("\x03settings"));
        LogCapture log;
        const Outcome outcome = fetch();
        ASSERT_EQ(outcome.ends, QStringList({QStringLiteral("retrieved")}));
        EXPECT_EQ(outcome.email, QStringLiteral("runner@example.invalid"));
        EXPECT_EQ(outcome.profile.weight, 61500);
        EXPECT_EQ(outcome.profile.height, 1650);
        EXPECT_TRUE(outcome.profile.is24hr);
        EXPECT_EQ(outcome.profile.settingsSync, conflict ? QByteArray("\x01\x02settings") : QByteArray("\x03settings"));
        EXPECT_EQ(outcome.profile.forceSync, conflict);
        EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestStridely::onGotSyncSettings"),
                                 conflict ? QStringLiteral("Settings FORCE 10 bytes")
                                          : QStringLiteral("Settings PATCH 9 bytes")));
        ASSERT_EQ(server.requests().size(), before + 2);
        // The expected header is "Basic " plus the Base64 of token and secret joined by a colon,
        // the same on both requests.
        const QByteArray basic = "Basic " + (TOKEN + QLatin1Char(':') + TOKEN_SECRET).toUtf8().toBase64();
        for (int i = before; i < before + 2; ++i)
        {
            EXPECT_EQ(server.requests().at(i).method, QByteArray("GET"));
            EXPECT_EQ(server.requests().at(i).header("Authorization"), basic);
        }
        // The preferences are asked first and the settings second.
        EXPECT_EQ(routes().mid(before), QList<QByteArray>({"/prefs", "/settings"}));
    }
    EXPECT_TRUE(errors.reports.isEmpty());
}

// Answers other than success, each ending in one signal and, for the failures, one report.
TEST_F(StridelyUserTest, AnswersEndInOneSignalAndReport)
{
    // A one-second timeout lets the silent cases end well within PATIENCE_MS; TearDown restores
    // 40.
    GetUserRequestStridely::SetTimeoutSecs(1);
    struct Case
    {
        const char* what;
        QList<Reply> prefs;  // the preferences answers, then the settings answers
        QList<Reply> settings;
        const char* signal;
        QList<int> types;
        QString textStart;
        QList<QByteArray> routes;
    };
    // Megabytes of page: the log and the report get its start.
    const QByteArray page = "<html>" + QByteArray(1024 * 1024, 'x');
    // On the preferences, only HTTP 404 and 405 end as "missing". A 403 there, a refused or silent
    // settings request, a bad body, a server error and silence all end as "failure". A failing
    // preferences request leaves the settings unasked, as the routes show.
    const std::vector<Case> cases = {
        {"not allowed (202): the tokens are unknown",
         {Reply::withStatus(405, "no")},
         {},
         "missing",
         {112},
         QString(),
         {"/prefs"}},
        {"not found (203): the tokens are unknown",
         {Reply::withStatus(404, "no")},
         {},
         "missing",
         {112},
         QString(),
         {"/prefs"}},
        {"forbidden (201) is another failure",
         {Reply::withStatus(403, "no")},
         {},
         "failure",
         {11},
         QStringLiteral("Network error 201 (HTTP 403)"),
         {"/prefs"}},
        {"preferences not JSON",
         {Reply::ok("<html>")},
         {},
         "failure",
         {10},
         QStringLiteral("Failed to parse reply: <html>"),
         {"/prefs"}},
        {"preferences a huge page",
         {Reply::ok(page)},
         {},
         "failure",
         {10},
         QStringLiteral("Failed to parse reply: <html>xxx"),
         {"/prefs"}},
        {"settings refused with a huge page",
         {Reply::json(PREFS)},
         {Reply::withStatus(403, page)},
         "failure",
         {11},
         QStringLiteral("Network error 201 (HTTP 403)"),
         {"/prefs", "/settings"}},
        {"preferences server error",
         {Reply::withStatus(500, "down")},
         {},
         "failure",
         {11},
         QStringLiteral("Network error"),
         {"/prefs"}},
        {"preferences silent", {Reply::silence()}, {}, "failure", {113}, QStringLiteral("Timeout"), {"/prefs"}},
        {"settings forbidden is no missing user",
         {Reply::json(PREFS)},
         {Reply::withStatus(403, "no")},
         "failure",
         {11},
         QStringLiteral("Network error"),
         {"/prefs", "/settings"}},
        {"settings silent",
         {Reply::json(PREFS)},
         {Reply::silence()},
         "failure",
         {113},
         QStringLiteral("Timeout"),
         {"/prefs", "/settings"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        errors.reports.clear();
        const int before = server.requests().size();
        for (const Reply& reply : c.prefs)
            server.enqueueFor("/prefs", reply);
        for (const Reply& reply : c.settings)
            server.enqueueFor("/settings", reply);
        LogCapture log;
        const Outcome outcome = fetch();
        EXPECT_EQ(outcome.ends, QStringList({QLatin1String(c.signal)}));
        EXPECT_EQ(errors.types(), c.types);
        if (!errors.reports.isEmpty())
        {
            EXPECT_EQ(errors.reports.first().muid, MUID);
            // An empty textStart demands report info that is itself empty.
            EXPECT_TRUE(c.textStart.isEmpty() ? errors.reports.first().info.isEmpty()
                                              : errors.reports.first().info.startsWith(c.textStart))
                << errors.reports.first().info.left(200).toStdString();
            EXPECT_LT(errors.reports.first().info.size(), 2 * Logger::EXCERPT_BYTES);
        }
        EXPECT_LT(log.longestText().size(), 2 * Logger::EXCERPT_BYTES) << log.longestText().left(200).toStdString();
        EXPECT_EQ(routes().mid(before), c.routes);
    }

    // Switched off: nothing is asked.
    errors.reports.clear();
    const int before = server.requests().size();
    // With the service switched off, the fetch fails with its own report and sends no request.
    preferences.stridelyEnabled = false;
    EXPECT_EQ(fetch().ends, QStringList({QStringLiteral("failure")}));
    ASSERT_EQ(errors.types(), QList<int>({1}));
    EXPECT_EQ(errors.reports.first().info, QStringLiteral("Stridely not enabled"));
    EXPECT_EQ(server.requests().size(), before);
}

// A service whose certificate is not trusted is an error of its own kind.
TEST_F(StridelyUserTest, UntrustedServiceIsReportedAsSuch)
{
    // A TLS server whose certificate the client does not trust; the settings address still points
    // at the plain server.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
    config.setServiceUrl(QLatin1String(CSKey::user_prefs), tls.url(QStringLiteral("/prefs")));
    EXPECT_EQ(fetch().ends, QStringList({QStringLiteral("failure")}));
    EXPECT_EQ(errors.types(), QList<int>({98}));
    // The handshake fails before any HTTP request reaches the TLS server.
    EXPECT_TRUE(tls.requests().isEmpty());
}

// A retry starts from the preferences again, also when only the settings failed; with its retries
// used up, only the last failure is reported.
TEST_F(StridelyUserTest, RetriesAskThePreferencesAgainFirst)
{
    GetUserRequestStridely::SetRetryAttempts(3);
    // Every request without a queued answer, which here means every preferences request, gets the
    // valid preferences.
    server.setDefaultReply(Reply::json(PREFS));
    server.enqueueFor("/settings", Reply::withStatus(403, "not yet"));
    server.enqueueFor("/settings", Reply::ok("settings"));
    const Outcome recovered = fetch();
    EXPECT_EQ(recovered.ends, QStringList({QStringLiteral("retrieved")}));
    // The retry after the refused settings sends the preferences request again before the
    // settings.
    EXPECT_EQ(routes(), QList<QByteArray>({"/prefs", "/settings", "/prefs", "/settings"}));
    EXPECT_TRUE(errors.reports.isEmpty());

    const int before = server.requests().size();
    for (int i = 0; i < 3; ++i)
        server.enqueueFor("/settings", Reply::withStatus(403, "refused"));
    // The last of the four refusals has its own body, so the check below can show the report holds
    // only the final failure.
    server.enqueueFor("/settings", Reply::withStatus(403, "last refusal"));
    LogCapture log;
    const Outcome failed = fetch();
    EXPECT_EQ(failed.ends, QStringList({QStringLiteral("failure")}));
    // Four attempts of two requests each make eight requests.
    EXPECT_EQ(server.requests().size(), before + 8);
    ASSERT_EQ(errors.types(), QList<int>({11}));
    EXPECT_TRUE(errors.reports.first().info.endsWith(QLatin1String(":last refusal")))
        << errors.reports.first().info.toStdString();
    const QStringList scheduled = log.texts(QStringLiteral("GetUserRequestStridely::retryQuery"));
    // Exactly one schedule line per retry, numbered 1 to 3; none follows the last failure.
    EXPECT_EQ(scheduled, QStringList({QStringLiteral("Schedule retry 1 of 3 in 0 seconds"),
                                      QStringLiteral("Schedule retry 2 of 3 in 0 seconds"),
                                      QStringLiteral("Schedule retry 3 of 3 in 0 seconds")}));
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestStridely::onDoRetry"),
                             QStringLiteral("Retry 3 of 3 for getting user info")));
}
