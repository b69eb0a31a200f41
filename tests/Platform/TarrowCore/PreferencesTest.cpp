// The watch's preferences object: what it reads from the file, what each switch and token setter
// changes, and that what it streams reads back the same; no token or file byte reaches the log.
#include "TarrowCore/Preferences.h"
#include "TarrowCore/IPartnerSignIn.h"
#include "TarrowCore/PartnerSignInRun.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The session every Preferences object here is made for; getSessionID must give it back.
const SessionID WATCH(L"MUID-PREFS");

// Pairs an exporter number with its switch in PreferenceData and with whether enabling it needs a
// sign-in.
struct ExporterCase
{
    int type;
    // A member pointer, so one loop can set or read the matching switch of any PreferenceData.
    bool PreferenceData::*enabled;
    bool webService;
};

// Numbers 0 to 16 in order; -1 and 17 are used below as unknown numbers.
const ExporterCase EXPORTERS[] = {
    {0, &PreferenceData::mmfEnabled, true},
    {1, &PreferenceData::runKeeperEnabled, true},
    {2, &PreferenceData::stravaEnabled, true},
    {3, &PreferenceData::trainingPeaksEnabled, false},  // saved to computer: no sign-in
    {4, &PreferenceData::endomondoEnabled, true},
    {5, &PreferenceData::taiwanStridelyEnabled, true},
    {6, &PreferenceData::myFitnessPalEnabled, true},
    {7, &PreferenceData::nikePlusEnabled, true},
    {8, &PreferenceData::jawboneEnabled, true},
    {9, &PreferenceData::stridelyEnabled, true},
    {10, &PreferenceData::kmlEnabled, false},
    {11, &PreferenceData::htmlEnabled, false},
    {12, &PreferenceData::xmlEnabled, false},
    {13, &PreferenceData::csvEnabled, false},
    {14, &PreferenceData::gpxEnabled, false},
    {15, &PreferenceData::fitEnabled, false},
    {16, &PreferenceData::tcxEnabled, false},
};
}

TEST(Preferences, FromTheSessionAloneHoldsAnEmptyRecord)
{
    // Made from the session alone, it is valid, empty, and streams exactly what a default
    // PreferenceData streams.
    Preferences prefs(WATCH);
    EXPECT_EQ(prefs.getSessionID(), WATCH);
    EXPECT_TRUE(prefs.isValid());
    EXPECT_TRUE(prefs.GetWatchName().isEmpty());
    EXPECT_TRUE(prefs.getConfigUrl().isEmpty());
    EXPECT_EQ(prefs.StreamContents(), streamPreferenceData(PreferenceData()));
    for (const ExporterCase& exporter : EXPORTERS)
        EXPECT_FALSE(prefs.isExporterEnabled(exporter.type)) << exporter.type;
}

// Each exporter number switches its own field in the file and nothing else.
TEST(Preferences, ExporterNumbersReachTheirFieldsAndTheFile)
{
    for (const ExporterCase& exporter : EXPORTERS)
    {
        SCOPED_TRACE(exporter.type);
        PreferenceData data;
        // Only this exporter's switch is on, so every other number must read as off.
        data.*exporter.enabled = true;
        Preferences prefs(WATCH, streamPreferenceData(data));
        for (const ExporterCase& other : EXPORTERS)
            EXPECT_EQ(prefs.isExporterEnabled(other.type), other.type == exporter.type) << "asked " << other.type;

        prefs.DisableExporter(exporter.type);
        EXPECT_FALSE(prefs.isExporterEnabled(exporter.type));
        PreferenceData back;
        // Reads the stream back, so the switch-off is checked in the file and not only in memory.
        ASSERT_TRUE(populatePreferenceData(back, prefs.StreamContents()));
        EXPECT_FALSE(back.*exporter.enabled);
    }
    Preferences prefs(WATCH);
    EXPECT_FALSE(prefs.isExporterEnabled(-1));
    EXPECT_FALSE(prefs.isExporterEnabled(17));
    prefs.DisableExporter(17);  // unknown numbers change nothing
    // The unknown number left the stream equal to that of a default record.
    EXPECT_EQ(prefs.StreamContents(), streamPreferenceData(PreferenceData()));
}

// A file format switches on at once; a web service needs a sign-in: without one installed it stays
// off and the caller hears the failure after the call has returned.
TEST(Preferences, EnablingAnExporter)
{
    for (const ExporterCase& exporter : EXPORTERS)
    {
        SCOPED_TRACE(exporter.type);
        Preferences prefs(WATCH);
        QSignalSpy failed(&prefs, &Preferences::ErrorRetrievingTokens);
        QSignalSpy retrieved(&prefs, &Preferences::RetrievedTokens);
        prefs.EnableExporter(exporter.type, nullptr);
        // A file format is on at once, while a web service stays off.
        EXPECT_EQ(prefs.isExporterEnabled(exporter.type), !exporter.webService);
        // No failure is reported while EnableExporter is still running. processEvents then
        // delivers it, which shows the report is queued.
        EXPECT_EQ(failed.count(), 0);
        QCoreApplication::processEvents();
        ASSERT_EQ(failed.count(), exporter.webService ? 1 : 0);
        if (exporter.webService)
        {
            EXPECT_EQ(failed.at(0).at(0).toInt(), exporter.type);
        }
        // Neither kind reports retrieved tokens.
        EXPECT_EQ(retrieved.count(), 0);
    }
}

TEST(Preferences, SettersAndTheirGetters)
{
    struct Case
    {
        const char* name;
        // Applies one setter.
        std::function<void(Preferences&)> change;
        // Checks the field that setter must change.
        std::function<bool(const PreferenceData&)> changed;
    };
    const Case cases[] = {
        {"watch name", [](Preferences& p) { p.SetWatchName(QStringLiteral("Blue %watch=2")); },
         [](const PreferenceData& d) { return d.watchName == QStringLiteral("Blue %watch=2"); }},
        {"configuration address", [](Preferences& p) { p.setConfigUrl(QStringLiteral("https://cfg.test/a?b=c")); },
         [](const PreferenceData& d) { return d.configUrl == QStringLiteral("https://cfg.test/a?b=c"); }},
        {"clock sync off", [](Preferences& p) { p.SetSyncTimeToPC(false); }, [](const PreferenceData& d) { return !d.syncTimeToPC; }},
        {"anonymous data on", [](Preferences& p) { p.SetSendAnonymousData(true); }, [](const PreferenceData& d) { return d.sendAnonymousData; }},
        {"window not minimised", [](Preferences& p) { p.SetWatchWindowMinimized(false); },
         [](const PreferenceData& d) { return !d.openWatchWindowMinimized; }},
        {"Stridely auto-open", [](Preferences& p) { p.SetStridelyAutoOpen(true); }, [](const PreferenceData& d) { return d.stridelyAutoOpen; }},
        {"MapMyFitness user", [](Preferences& p) { p.SetMMFUserId(QStringLiteral("u-77")); },
         [](const PreferenceData& d) { return d.mmfUserId == QStringLiteral("u-77"); }},
        {"Endomondo device", [](Preferences& p) { p.EndomondoRegisteredDevice(QStringLiteral("dev-9")); },
         [](const PreferenceData& d) { return d.endomondoDeviceId == QStringLiteral("dev-9"); }},
        {"TrainingPeaks auto-open", [](Preferences& p) { p.SetAutoOpen(3, true); }, [](const PreferenceData& d) { return d.trainingPeaksAutoOpen; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made from a streamed default record rather than from the session alone.
        Preferences prefs(WATCH, streamPreferenceData(PreferenceData()));
        c.change(prefs);
        EXPECT_TRUE(c.changed(prefs.getData()));
        PreferenceData back;
        ASSERT_TRUE(populatePreferenceData(back, prefs.StreamContents()));
        EXPECT_TRUE(c.changed(back)) << "lost in the file";
        // Reading the stream and streaming again gives identical bytes.
        Preferences reread(WATCH, prefs.StreamContents());
        EXPECT_EQ(reread.StreamContents(), prefs.StreamContents());
    }
}

TEST(Preferences, ReadsTheSwitchesTheWindowAsksFor)
{
    PreferenceData data;
    data.watchName = QStringLiteral("Runner");
    data.configUrl = QStringLiteral("https://cfg.test/");
    data.syncTimeToPC = false;
    data.sendAnonymousData = true;
    data.openWatchWindowMinimized = false;
    data.stridelyAutoOpen = data.mmfAutoOpen = data.kmlAutoOpen = data.jawboneAutoOpen = true;
    data.endomondoToken = QStringLiteral("et");
    data.endomondoTokenSecret = QStringLiteral("es");
    const Preferences prefs(WATCH, streamPreferenceData(data));
    EXPECT_EQ(prefs.GetWatchName(), QStringLiteral("Runner"));
    EXPECT_EQ(prefs.getConfigUrl(), QStringLiteral("https://cfg.test/"));
    EXPECT_FALSE(prefs.GetSyncTimeToPC());
    EXPECT_TRUE(prefs.GetSendAnonymousData());
    EXPECT_FALSE(prefs.OpenWatchWindowMinimized());
    EXPECT_TRUE(prefs.OpenStridelyActivityUrl());
    EXPECT_TRUE(prefs.OpenMMFActivityUrl());
    EXPECT_TRUE(prefs.OpenKMLApplication());
    EXPECT_TRUE(prefs.OpenJawboneActivityUrl());
    EXPECT_FALSE(prefs.OpenRunKeeperActivityUrl());
    EXPECT_FALSE(prefs.OpenStravaActivityUrl());
    // Exporter 14 is off here, so this also shows that the answer does not come from the export
    // switch.
    EXPECT_FALSE(prefs.isAutoOpenEnabled(14));  // file formats other than KML open nothing
    QString token, secret;
    prefs.GetEndomondoTokens(token, secret);
    EXPECT_EQ(token, QStringLiteral("et"));
    EXPECT_EQ(secret, QStringLiteral("es"));
}

// A watch that has the tokens has joined: without the switch it would be asked to join again.
TEST(Preferences, SavedStridelyTokensJoinTheWatchAndStayOutOfTheLog)
{
    // Captures every log entry from here on; none may contain SECRET.
    LogCapture log;
    Preferences prefs(WATCH);
    prefs.SaveStridelyTokens(QStringLiteral("tok-SECRET1"), QStringLiteral("sec-SECRET2"));
    EXPECT_TRUE(prefs.isExporterEnabled(9));
    QString token, secret;
    prefs.GetStridelyTokens(token, secret);
    EXPECT_EQ(token, QStringLiteral("tok-SECRET1"));
    EXPECT_EQ(secret, QStringLiteral("sec-SECRET2"));

    Preferences reread(WATCH, prefs.StreamContents());
    EXPECT_TRUE(reread.isExporterEnabled(9));
    // The second line has no key and value, so the object reports itself invalid.
    Preferences damaged(WATCH, QByteArray("StridelyToken=tok-SECRET1\nnot a line\n"));
    EXPECT_FALSE(damaged.isValid());
    EXPECT_EQ(damaged.getData().stridelyToken, QStringLiteral("tok-SECRET1"));  // what was readable stays

    for (const Logger::Entry& entry : log.entries())
        EXPECT_FALSE(entry.text.contains(QStringLiteral("SECRET"))) << entry.text.toStdString();
}

// Files of older programs lack the appended keys: they read as off.
TEST(Preferences, AFileWithoutTheNewerKeysReadsThemAsOff)
{
    // Version 3 with only two other keys: every key the file lacks keeps its default of off.
    const Preferences prefs(WATCH, QByteArray("WatchName=Old\nGpxEnabled=1\nPreferencesVersion=3\n"));
    EXPECT_TRUE(prefs.isValid());
    EXPECT_TRUE(prefs.isExporterEnabled(14));
    EXPECT_FALSE(prefs.isExporterEnabled(3));
    EXPECT_FALSE(prefs.isExporterEnabled(11));
    EXPECT_EQ(prefs.getData().preferencesVersion, 3);
}

namespace
{
// A sign-in that ends when the test says so.
class ScriptedRun : public PartnerSignInRun
{
public:
    using PartnerSignInRun::PartnerSignInRun;
    // Exposes finish, so the test decides when and how the run ends.
    void end(bool aSignedIn, const PartnerTokens& aTokens = PartnerTokens()) { finish(aSignedIn, aTokens); }
};

class ScriptedSignIn : public IPartnerSignIn
{
public:
    // Records each type started. Type 9 gets no run, so Preferences has to report its failure
    // itself.
    PartnerSignInRun* start(int aExporterType, QObject* aParent) override
    {
        started << aExporterType;
        if (aExporterType == 9)
            return nullptr;  // joining brings those tokens
        // Parented to aParent, so the run is deleted with it. last is a QPointer and becomes null
        // when that happens.
        last = new ScriptedRun(aParent);
        return last;
    }
    QList<int> started;
    QPointer<ScriptedRun> last;
};

class PreferencesSignIn : public ::testing::Test
{
protected:
    void SetUp() override { Preferences::setPartnerSignIn(signIn); }
    void TearDown() override { Preferences::setPartnerSignIn(nullptr); }

    // Handed to Preferences before each test and removed in TearDown, so later tests run without
    // it.
    std::shared_ptr<ScriptedSignIn> signIn = std::make_shared<ScriptedSignIn>();
};

using Field = QString PreferenceData::*;
}

// A sign-in that succeeds keeps what the partner gave where the export road reads it, switches the
// service on and says so once; nothing of it reaches the log.
TEST_F(PreferencesSignIn, TokensGoToTheirTypesFieldsAndOneSignalFollows)
{
    // Field pointers for each web service; nullptr where that kind of value is not kept for the
    // type.
    struct Case
    {
        int type;
        bool PreferenceData::*enabled;
        Field token;
        Field secret;
        Field refresh;
        Field userId;
    };
    using P = PreferenceData;
    const Case cases[] = {
        {0, &P::mmfEnabled, &P::mmfToken, &P::mmfTokenSecret, nullptr, nullptr},
        {1, &P::runKeeperEnabled, &P::runKeeperToken, nullptr, nullptr, nullptr},
        {2, &P::stravaEnabled, &P::stravaToken, nullptr, nullptr, nullptr},
        {4, &P::endomondoEnabled, &P::endomondoToken, &P::endomondoTokenSecret, nullptr, nullptr},
        {5, &P::taiwanStridelyEnabled, &P::taiwanStridelyToken, nullptr, nullptr, &P::taiwanStridelyUserId},
        {6, &P::myFitnessPalEnabled, &P::myFitnessPalToken, nullptr, &P::myFitnessPalRefreshToken, nullptr},
        {7, &P::nikePlusEnabled, &P::nikePlusToken, nullptr, &P::nikePlusRefreshToken, nullptr},
        {8, &P::jawboneEnabled, &P::jawboneToken, nullptr, &P::jawboneRefreshToken, nullptr},
    };
    // Four distinct values, so a value that lands in the wrong field shows in the stream
    // comparison.
    const PartnerTokens given{QStringLiteral("tok-1"), QStringLiteral("sec-2"), QStringLiteral("ref-3"),
                              QStringLiteral("user-4")};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        LogCapture log;
        Preferences prefs(WATCH);
        QSignalSpy retrieved(&prefs, &Preferences::RetrievedTokens);
        QSignalSpy failed(&prefs, &Preferences::ErrorRetrievingTokens);
        prefs.EnableExporter(c.type, nullptr);
        prefs.EnableExporter(c.type, nullptr);  // the first sign-in goes on alone
        ASSERT_EQ(signIn->started.count(c.type), 1);
        // Stays off while the sign-in is running.
        EXPECT_FALSE(prefs.isExporterEnabled(c.type));

        // finish is called directly here, yet the signal must still arrive only once control is
        // back in the event loop.
        signIn->last->end(true, given);
        EXPECT_EQ(retrieved.size(), 0);  // after the event loop
        ASSERT_TRUE(waitFor(retrieved, 1, 5000));
        // One more round of events, so a duplicate signal would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(retrieved.size(), 1);
        EXPECT_EQ(retrieved.first().at(0).toInt(), c.type);
        EXPECT_EQ(failed.size(), 0);
        // The run is deleted once it has ended, either already or after a later event.
        EXPECT_TRUE(signIn->last.isNull() || waitFor([&]() { return signIn->last.isNull(); }));

        // Built from a default record, so any field the sign-in wrote beyond these makes the
        // streams differ.
        PreferenceData expected;
        expected.*c.enabled = true;
        expected.*c.token = given.token;
        if (c.secret)
            expected.*c.secret = given.tokenSecret;
        if (c.refresh)
            expected.*c.refresh = given.refreshToken;
        if (c.userId)
            expected.*c.userId = given.userId;
        EXPECT_EQ(prefs.StreamContents(), streamPreferenceData(expected));
        for (const Logger::Entry& entry : log.entries())
            EXPECT_FALSE(entry.text.contains(QLatin1String("tok-1")) || entry.text.contains(QLatin1String("sec-2")))
                << entry.text.toStdString();
        // Cleared for each case because signIn lives across every case of the fixture.
        signIn->started.clear();
    }
}

TEST_F(PreferencesSignIn, AFailedStoppedOrMissingSignInEndsInOneErrorAndLeavesTheServiceOff)
{
    struct Case
    {
        const char* name;
        int type;
        std::function<void(Preferences&, ScriptedSignIn&)> then;
    };
    const Case cases[] = {
        {"the partner refuses", 2, [](Preferences&, ScriptedSignIn& s) { s.last->end(false); }},
        {"the user removes it meanwhile", 2,
         [](Preferences& p, ScriptedSignIn& s) {
             QPointer<ScriptedRun> run = s.last;
             p.DisableExporter(2);
             EXPECT_TRUE(run.isNull());  // stopped: a later success cannot switch it on
         }},
        {"no sign-in for the type", 9, [](Preferences&, ScriptedSignIn&) {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Preferences prefs(WATCH);
        QSignalSpy retrieved(&prefs, &Preferences::RetrievedTokens);
        QSignalSpy failed(&prefs, &Preferences::ErrorRetrievingTokens);
        prefs.EnableExporter(c.type, nullptr);
        c.then(prefs, *signIn);
        // In every case the failure arrives through the event loop, after EnableExporter has
        // returned.
        ASSERT_TRUE(waitFor(failed, 1, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().at(0).toInt(), c.type);
        EXPECT_EQ(retrieved.size(), 0);
        // No case switches the service on.
        EXPECT_FALSE(prefs.isExporterEnabled(c.type));
    }

    // Preferences that go away take a running sign-in with them, silently.
    auto* prefs = new Preferences(WATCH);
    prefs->EnableExporter(1, nullptr);
    // The QPointer is taken before the delete, so the check below reads it without touching freed
    // memory.
    QPointer<ScriptedRun> run = signIn->last;
    delete prefs;
    EXPECT_TRUE(run.isNull());
}
