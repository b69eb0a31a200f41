/*
 * Checks three parts of the export frame: each exporter name accessor returns a fixed text at a
 * stable address, each export error code keeps its number, and ExportRequestsFactory builds
 * requests in a fixed order from the preference switches and tokens. RecordingFactory overrides
 * makeRequest to record the config and network it is handed and to return FakeRequest objects that
 * only keep their name and OAuth manager. FakeOAuthFactory records which exporters asked for a
 * manager, can refuse, and tracks every manager it made through QPointer, so tests can see when a
 * manager is destroyed. The fixture wires one config, network wrapper and OAuth factory into the
 * factory under test.
 */
#include "OAuthTestSupport.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportRequestsFactory.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/IOAuthManagerFactory.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "Tether/FitnessDeviceInfo.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each case pairs a pointer to a static name accessor with the exact text it must return.
TEST(ExportFrameTest, ExporterNamesHaveTheirFixedTexts)
{
    const struct
    {
        const char* (*name)();
        const char* text;
    } cases[] = {
        {&ExporterNames::Anonymous, "Anonymous"},   {&ExporterNames::DEM, "DEM"},
        {&ExporterNames::Stridely, "Stridely"},     {&ExporterNames::MapMyFitness, "MapMyFitness"},
        {&ExporterNames::RunKeeper, "RunKeeper"},   {&ExporterNames::Endomondo, "Endomondo"},
        {&ExporterNames::MyFitnessPal, "MyFitnessPal"}, {&ExporterNames::NikePlus, "NikePlus"},
        {&ExporterNames::Jawbone, "Jawbone"},       {&ExporterNames::TaiwanStridely, "TaiwanStridely"},
        {&ExporterNames::Strava, "Strava"},         {&ExporterNames::KML, "KML"},
        {&ExporterNames::GPX, "GPX"},               {&ExporterNames::TCX, "TCX"},
        {&ExporterNames::PWX, "PWX"},               {&ExporterNames::FIT, "FIT"},
        {&ExporterNames::CSV, "CSV"},               {&ExporterNames::Bramble, "Bramble"},
    };
    for (const auto& c : cases)
    {
        // STREQ compares the characters; the check below compares the pointers themselves.
        EXPECT_STREQ(c.text, c.name());
        // The desktop keeps the pointer; it must not dangle or change between calls.
        EXPECT_EQ(c.name(), c.name()) << c.text;
    }
}

// The numbers travel through the program-wide error channel, so they may never move.
TEST(ExportFrameTest, ErrorTypesAreTheSharedNumbers)
{
    namespace E = ExportErrorType;
    // Three different codes share the value 1, so the table checks each value by its name and does
    // not require the values to be distinct.
    const struct
    {
        int value;
        int expected;
        const char* name;
    } cases[] = {
        {E::DEMNoAltitudes, 1, "DEMNoAltitudes"},
        {E::EndomondoInvalidOutput, 1, "EndomondoInvalidOutput"},
        {E::TaiwanStridelyNoActivityNum, 1, "TaiwanStridelyNoActivityNum"},
        {E::AnonymousUploadReply, 41, "AnonymousUploadReply"}, {E::AnonymousUploadSsl, 42, "AnonymousUploadSsl"},
        {E::DEMReply, 43, "DEMReply"}, {E::DEMSsl, 44, "DEMSsl"},
        {E::CSVFile, 45, "CSVFile"}, {E::FITFile, 46, "FITFile"}, {E::GPXFile, 47, "GPXFile"},
        {E::KMLFile, 48, "KMLFile"}, {E::PWXContent, 49, "PWXContent"}, {E::TCXContent, 50, "TCXContent"},
        {E::EndomondoReply, 56, "EndomondoReply"}, {E::EndomondoBody, 57, "EndomondoBody"},
        {E::EndomondoOAuth, 58, "EndomondoOAuth"}, {E::EndomondoTimeout, 59, "EndomondoTimeout"},
        {E::JawboneNoIds, 60, "JawboneNoIds"}, {E::JawboneBody, 61, "JawboneBody"},
        {E::JawboneReply, 62, "JawboneReply"}, {E::JawboneSsl, 63, "JawboneSsl"},
        {E::MyFitnessPalBody, 64, "MyFitnessPalBody"}, {E::MyFitnessPalReply, 66, "MyFitnessPalReply"},
        {E::MyFitnessPalSsl, 67, "MyFitnessPalSsl"},
        {E::StridelyBody, 68, "StridelyBody"}, {E::StridelyOAuth, 70, "StridelyOAuth"},
        {E::StridelyTimeout, 71, "StridelyTimeout"},
        {E::MMFBody, 72, "MMFBody"}, {E::MMFOAuth, 74, "MMFOAuth"}, {E::MMFTimeout, 75, "MMFTimeout"},
        {E::NikePlusNoId, 76, "NikePlusNoId"}, {E::NikePlusBody, 77, "NikePlusBody"},
        {E::NikePlusReply, 78, "NikePlusReply"}, {E::NikePlusSsl, 79, "NikePlusSsl"},
        {E::NikePlusTimeout, 80, "NikePlusTimeout"},
        {E::RunKeeperNoLocation, 81, "RunKeeperNoLocation"}, {E::RunKeeperBody, 82, "RunKeeperBody"},
        {E::RunKeeperReply, 83, "RunKeeperReply"}, {E::RunKeeperSsl, 84, "RunKeeperSsl"},
        {E::StravaInvalidReply, 85, "StravaInvalidReply"}, {E::StravaTCX, 86, "StravaTCX"},
        {E::StravaReply, 87, "StravaReply"}, {E::StravaSsl, 89, "StravaSsl"},
        {E::TaiwanStridelyBody, 91, "TaiwanStridelyBody"}, {E::TaiwanStridelyReply, 92, "TaiwanStridelyReply"},
        {E::TaiwanStridelySsl, 93, "TaiwanStridelySsl"},
    };
    // The streamed name tells which entry failed, since the values alone would not.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.value) << c.name;
}

// --- The factory -----------------------------------------------------------------------------

using FakeOAuthManager = OutboundTest::IdleOAuthManager;

// create records every exporter name it is asked about, even when it refuses. When refuse is set
// it returns nullptr; otherwise it returns a new manager with no parent, leaving deletion to
// whoever receives it.
class FakeOAuthFactory : public IOAuthManagerFactory
{
public:
    IOAuthManager* create(const char* exporterName) override
    {
        asked.push_back(exporterName);
        if (refuse)
            return nullptr;
        auto* manager = new FakeOAuthManager;
        made.push_back(manager);
        return manager;
    }

    bool refuse = false;
    std::vector<std::string> asked;
    // QPointer nulls itself when its object is destroyed, so these entries show whether the
    // factory or a request released each manager without this fake owning any of them.
    std::vector<QPointer<IOAuthManager>> made;
};

// A request that exports nothing and remembers the name and manager it was built with. The name is
// kept as a pointer, so the caller's string must outlive the request.
class FakeRequest : public IExportRequest
{
public:
    FakeRequest(const char* name, IOAuthManager* manager, QObject* parent)
        : IExportRequest(parent), oauthManager(manager), mName(name)
    {
    }
    void doExport() override {}
    const char* getName() const override { return mName; }

    // Public so tests can inspect it. The fake never reparents the manager, so any parent it has
    // afterwards was set by the factory.
    IOAuthManager* const oauthManager;

private:
    const char* mName;
};

// The shipped order and conditions, with requests that only remember what they were given.
class RecordingFactory : public ExportRequestsFactory
{
public:
    using ExportRequestsFactory::ExportRequestsFactory;

    bool makeNothing = false;
    std::vector<const IExporterConfig*> configs;
    std::vector<INetworkAccessManager*> networks;

protected:
    // The context is recorded before makeNothing is checked, so configs and networks grow even
    // when no request is returned.
    IExportRequest* makeRequest(const RequestContext& context) override
    {
        configs.push_back(context.config);
        networks.push_back(context.network);
        if (makeNothing)
            return nullptr;
        return new FakeRequest(context.exporterName, context.oauthManager, context.parent);
    }
};

// Turns on all fifteen exporter switches and gives each of the nine web exporters a non-empty
// token. File exporters take no token, and the anonymous upload switch stays off.
PreferenceData everySwitchAndToken()
{
    PreferenceData p;
    p.stridelyEnabled = p.mmfEnabled = p.runKeeperEnabled = true;
    p.kmlEnabled = p.fitEnabled = p.tcxEnabled = p.gpxEnabled = p.pwxEnabled = p.csvEnabled = true;
    p.stravaEnabled = p.endomondoEnabled = p.myFitnessPalEnabled = p.nikePlusEnabled = p.jawboneEnabled = true;
    p.taiwanStridelyEnabled = true;
    p.stridelyToken = p.mmfToken = p.runKeeperToken = QStringLiteral("t");
    p.stravaToken = p.endomondoToken = p.myFitnessPalToken = p.nikePlusToken = p.jawboneToken = QStringLiteral("t");
    p.taiwanStridelyToken = QStringLiteral("t");
    return p;
}

// The fifteen names in the order the factory must produce them; CSV sits between the other file
// formats and the remaining web exporters.
const std::vector<std::string> allInOrder = {"Stridely", "MapMyFitness", "RunKeeper", "KML", "FIT",
                                             "TCX", "GPX", "PWX", "CSV", "Strava",
                                             "Endomondo", "MyFitnessPal", "NikePlus", "Jawbone", "TaiwanStridely"};

class ExportFrameFactoryTest : public ::testing::Test
{
protected:
    // create appends to the vector, and every name is copied into a std::string before qDeleteAll
    // frees the requests, so no request survives a call and the returned names stay readable.
    std::vector<std::string> namesFor(const PreferenceData& preferences)
    {
        QVector<IExportRequest*> requests;
        factory.create(requests, activity, device, preferences, &parent);
        std::vector<std::string> names;
        for (IExportRequest* request : requests)
            names.emplace_back(request->getName());
        qDeleteAll(requests);
        return names;
    }

    // Declared before activity, which points into its data; members are built in declaration
    // order, so moving this below activity would leave activity pointing at unbuilt storage.
    const std::vector<unsigned char> bytes{0, 1, 2, 3};
    const Workout::WorkoutInfo activity{bytes.data(), static_cast<unsigned int>(bytes.size())};
    const FitnessDeviceInfo device;
    ExporterConfig config;
    QNetworkAccessManagerWrapper network;
    FakeOAuthFactory oauth;
    // Built after config, network and oauth because it takes their addresses. parent is declared
    // last, so it is destroyed first, taking any requests still parented to it while the services
    // are still alive.
    RecordingFactory factory{&config, &network, &oauth};
    QObject parent;
};

TEST_F(ExportFrameFactoryTest, OrderAndConditionsFollowTheSwitchesAndTokens)
{
    // Each case starts from default preferences. Both create and the static enabledExporters must
    // yield the same list for it.
    const struct
    {
        const char* label;
        std::function<void(PreferenceData&)> set;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing switched on", [](PreferenceData&) {}, {}},
        {"everything with tokens", [](PreferenceData& p) { p = everySwitchAndToken(); }, allInOrder},
        {"every switch without tokens: files only",
         [](PreferenceData& p) {
             p = everySwitchAndToken();
             // With every token cleared only the six file exporters remain, which shows that web
             // exporters need a non-empty token in addition to their switch.
             p.stridelyToken = p.mmfToken = p.runKeeperToken = p.stravaToken = p.endomondoToken = QString();
             p.myFitnessPalToken = p.nikePlusToken = p.jawboneToken = p.taiwanStridelyToken = QString();
         },
         {"KML", "FIT", "TCX", "GPX", "PWX", "CSV"}},
        {"tokens without switches",
         [](PreferenceData& p) {
             p = everySwitchAndToken();
             // All tokens stay but every switch is off; a token alone makes nothing.
             p.stridelyEnabled = p.mmfEnabled = p.runKeeperEnabled = p.stravaEnabled = p.endomondoEnabled = false;
             p.myFitnessPalEnabled = p.nikePlusEnabled = p.jawboneEnabled = p.taiwanStridelyEnabled = false;
             p.kmlEnabled = p.fitEnabled = p.tcxEnabled = p.gpxEnabled = p.pwxEnabled = p.csvEnabled = false;
         },
         {}},
        // A secret alone is not a token.
        {"secrets without tokens",
         [](PreferenceData& p) {
             p.stridelyEnabled = p.mmfEnabled = p.endomondoEnabled = true;
             p.stridelyTokenSecret = p.mmfTokenSecret = p.endomondoTokenSecret = QStringLiteral("s");
         },
         {}},
        {"Stridely", [](PreferenceData& p) { p.stridelyEnabled = true; p.stridelyToken = "t"; }, {"Stridely"}},
        {"MapMyFitness", [](PreferenceData& p) { p.mmfEnabled = true; p.mmfToken = "t"; }, {"MapMyFitness"}},
        {"RunKeeper", [](PreferenceData& p) { p.runKeeperEnabled = true; p.runKeeperToken = "t"; }, {"RunKeeper"}},
        {"Strava", [](PreferenceData& p) { p.stravaEnabled = true; p.stravaToken = "t"; }, {"Strava"}},
        {"Endomondo", [](PreferenceData& p) { p.endomondoEnabled = true; p.endomondoToken = "t"; }, {"Endomondo"}},
        {"MyFitnessPal", [](PreferenceData& p) { p.myFitnessPalEnabled = true; p.myFitnessPalToken = "t"; },
         {"MyFitnessPal"}},
        {"NikePlus", [](PreferenceData& p) { p.nikePlusEnabled = true; p.nikePlusToken = "t"; }, {"NikePlus"}},
        {"Jawbone", [](PreferenceData& p) { p.jawboneEnabled = true; p.jawboneToken = "t"; }, {"Jawbone"}},
        {"TaiwanStridely",
         [](PreferenceData& p) { p.taiwanStridelyEnabled = true; p.taiwanStridelyToken = "t"; },
         {"TaiwanStridely"}},
        {"KML", [](PreferenceData& p) { p.kmlEnabled = true; }, {"KML"}},
        {"FIT", [](PreferenceData& p) { p.fitEnabled = true; }, {"FIT"}},
        {"TCX", [](PreferenceData& p) { p.tcxEnabled = true; }, {"TCX"}},
        {"GPX", [](PreferenceData& p) { p.gpxEnabled = true; }, {"GPX"}},
        {"PWX", [](PreferenceData& p) { p.pwxEnabled = true; }, {"PWX"}},
        {"CSV", [](PreferenceData& p) { p.csvEnabled = true; }, {"CSV"}},
        {"the file switch after the web ones keeps its place",
         [](PreferenceData& p) {
             // Switches are set in an order different from the result; the output follows the
             // fixed order, so CSV lands between RunKeeper and Strava.
             p.csvEnabled = p.stravaEnabled = p.runKeeperEnabled = true;
             p.stravaToken = p.runKeeperToken = "t";
         },
         {"RunKeeper", "CSV", "Strava"}},
    };
    for (const auto& c : cases)
    {
        PreferenceData preferences;
        c.set(preferences);
        EXPECT_EQ(c.expected, namesFor(preferences)) << c.label;
        std::vector<std::string> listed;
        // The static listing must match create in both content and order, so the two cannot drift
        // apart.
        for (const char* name : ExportRequestsFactory::enabledExporters(preferences))
            listed.emplace_back(name);
        EXPECT_EQ(c.expected, listed) << c.label;
    }
}

// A request already in the vector must stay first and untouched. It is a stack object without a
// parent and is never deleted here; the fifteen new requests die with the fixture's parent.
TEST_F(ExportFrameFactoryTest, RequestsGetTheServicesAndParentAndTheListIsNotCleared)
{
    FakeRequest earlier("earlier", nullptr, nullptr);
    QVector<IExportRequest*> requests{&earlier};
    factory.create(requests, activity, device, everySwitchAndToken(), &parent);

    // One earlier entry plus the fifteen requests made by everySwitchAndToken gives 16.
    ASSERT_EQ(16, requests.size());
    EXPECT_EQ(&earlier, requests.front());
    // Starts at 1 to skip the earlier request, whose parent is null.
    for (int i = 1; i < requests.size(); ++i)
        EXPECT_EQ(&parent, requests[i]->parent()) << requests[i]->getName();
    for (const IExporterConfig* given : factory.configs)
        EXPECT_EQ(&config, given);
    for (INetworkAccessManager* given : factory.networks)
        EXPECT_EQ(&network, given);
}

TEST_F(ExportFrameFactoryTest, OAuthRequestsOwnAManagerMadeForThem)
{
    QVector<IExportRequest*> requests;
    factory.create(requests, activity, device, everySwitchAndToken(), &parent);

    // Only the three OAuth exporters ask for a manager, in the same relative order they hold in
    // allInOrder.
    EXPECT_EQ((std::vector<std::string>{"Stridely", "MapMyFitness", "Endomondo"}), oauth.asked);
    std::vector<QPointer<IOAuthManager>> given;
    for (IExportRequest* request : requests)
    {
        // The static_cast holds because RecordingFactory makes nothing but FakeRequest.
        auto* fake = static_cast<FakeRequest*>(request);
        if (ExportRequestsFactory::usesOAuth(fake->getName()))
        {
            ASSERT_NE(nullptr, fake->oauthManager) << fake->getName();
            // The factory makes each request the parent of its manager; FakeRequest does not do
            // this itself.
            EXPECT_EQ(fake, fake->oauthManager->parent()) << fake->getName();
            given.emplace_back(fake->oauthManager);
        }
        else
            EXPECT_EQ(nullptr, fake->oauthManager) << fake->getName();
    }
    // Asserting here stops the test before deletion if the count is wrong, so the null checks
    // below never run against a short list.
    ASSERT_EQ(3u, given.size());

    // The managers die with their requests, not with the factory or the driver.
    qDeleteAll(requests);
    for (const QPointer<IOAuthManager>& manager : given)
        EXPECT_TRUE(manager.isNull());
}

// makeRequest returns nullptr for every exporter. Managers are still made for the three OAuth
// exporters, because the context handed to makeRequest already carries one, and the factory must
// delete them itself when no request takes them.
TEST_F(ExportFrameFactoryTest, ManagersOfRequestsNotMadeAreReleased)
{
    factory.makeNothing = true;
    QVector<IExportRequest*> requests;
    factory.create(requests, activity, device, everySwitchAndToken(), &parent);

    EXPECT_TRUE(requests.isEmpty());
    ASSERT_EQ(3u, oauth.made.size());
    for (const QPointer<IOAuthManager>& manager : oauth.made)
        EXPECT_TRUE(manager.isNull());
}

// A refused manager drops only the exporters that need OAuth, and the others keep their order:
// fifteen minus three leaves twelve.
TEST_F(ExportFrameFactoryTest, WithoutAnOAuthManagerOnlyTheSigningExportersAreLeftOut)
{
    oauth.refuse = true;
    std::vector<std::string> expected;
    for (const std::string& name : allInOrder)
        if (!ExportRequestsFactory::usesOAuth(name.c_str()))
            expected.push_back(name);
    EXPECT_EQ(expected, namesFor(everySwitchAndToken()));
    EXPECT_EQ(12u, expected.size());
}
}
