/*
 * Tests the REST exchange between the hub and a watch that speaks protobuf HTTP messages. With
 * REST enabled, a new session with device info makes the hub send an API version GET. The answer's
 * endpoint list gives the settings address, the settings answer becomes an UpdatedUserProfile
 * signal, and changing that profile sends a PATCH back. The fixture records every RestRequest and
 * UpdatedUserProfile emission, and answers built with RestAnswers are fed in through
 * onRestResponseReadyToProcess. The global REST switch is on only between SetUp and TearDown.
 */
#include "HubRecorder.h"

#include "Stowage/SessionHandler.h"

#include "TarrowBase/SystemConfig.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/LogCapture.h"

#include "RestAnswers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using protobuf::http::ApiVersion;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessage_Response;
using protobuf::http::HttpTypes;
using protobuf::http::settings::SettingsV1;
using namespace RestAnswers;

const SessionID WATCH(L"MUID_R");
// 2001 is 0x07D1, so with its bytes reversed the product id becomes 0xd1070000.
const unsigned int TAVI = 2001;

FitnessDeviceInfo restWatch()
{
    FitnessDeviceInfo info(L"MUID_R");
    // The product number travels with its bytes reversed.
    info.setProductId(QStringLiteral("0x%1%2%3%4")
                          .arg(TAVI & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg((TAVI >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg(0, 2, 16, QLatin1Char('0'))
                          .arg(0, 2, 16, QLatin1Char('0'))
                          .toStdString());
    info.setSwVersion("2.1.7");
    return info;
}

struct SentRequest
{
    QString url;
    QByteArray bytes;
};

// A hub with one REST watch connected; records the requests it sends and the profiles it reports.
class RestRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemConfig::SetTaviRestEnabled(true);
        // The connections are made before the session starts, so the request sent while the watch
        // is set up is already captured.
        QObject::connect(&hub, &Stowage::RestRequest, &context,
                         [this](const SessionID&, const QString& url, const QByteArray& bytes) { sent.push_back({url, bytes}); });
        QObject::connect(&hub, &Stowage::UpdatedUserProfile, &context,
                         [this](const SessionID&, const UserProfile& profile) { profiles.push_back(profile); });
        hub.onNewSession(WATCH);
        hub.onSessionDeviceInfo(WATCH, restWatch());
    }
    void TearDown() override { SystemConfig::SetTaviRestEnabled(false); }

    // Every answer uses the same path; the tests vary only the bytes.
    void answer(const QByteArray& bytes) { hub.onRestResponseReadyToProcess(WATCH, QStringLiteral("/any"), bytes); }

    // Parses a sent envelope and returns its request; fails the test when the framing is wrong.
    HttpMessage parsedRequest(const QByteArray& bytes)
    {
        HttpMessage message;
        // EXPECT rather than ASSERT, since ASSERT works only in void functions; a bad parse still
        // fails the test and the partial message is returned.
        EXPECT_TRUE(message.ParseFromArray(bytes.constData(), bytes.size()));
        // The re-sync packet and one request packet, read by callers as wrapper(0) and wrapper(1).
        EXPECT_EQ(message.wrapper_size(), 2);
        return message;
    }

    // hubOwner is declared first, so hub binds to an object that is already built; the hub has no
    // parent and is deleted with the fixture.
    std::unique_ptr<Stowage> hubOwner{new Stowage(nullptr)};
    Stowage& hub = *hubOwner;
    // Receiver for the lambda connections; declared after the hub, it is destroyed first, which
    // ends the connections before the hub goes.
    QObject context;
    std::vector<SentRequest> sent;
    std::vector<UserProfile> profiles;
};
} // namespace

TEST_F(RestRequestTest, ApiVersionGetIsFramedExactly)
{
    // Exact bytes of the first request, 38 in all; any change in field order or framing shows up
    // here.
    const QByteArray expected = QByteArray::fromHex("0a0c3a0a0debda34121500010200"
                                                    "0a1642140a120a100801120c"
                                                    "2f6170692f76657273696f6e");
    // The version query is the only request sent on connection.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, QStringLiteral("/api/version"));
    EXPECT_EQ(sent[0].bytes.toHex(), expected.toHex());
    EXPECT_EQ(sent[0].bytes.size(), 38);
}

TEST_F(RestRequestTest, ApiVersionAnswerLeadsToTheSettingsGet)
{
    sent.clear();
    // Endpoint type 6 is the one the settings GET follows; the type 1 entry is passed over.
    answer(answerOf({apiVersionResponse({{1, "/api/other"}, {6, "/api/settings"}})}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, QStringLiteral("/api/settings"));
    const HttpMessage message = parsedRequest(sent[0].bytes);
    const auto& request = message.wrapper(1).packet().contents().request();
    EXPECT_EQ(request.method(), HttpMessage::HTTP_METHOD_GET);
    EXPECT_EQ(request.url(), "/api/settings");
    EXPECT_TRUE(profiles.empty());
}

TEST_F(RestRequestTest, EndpointLookupTakesTheFirstOfItsKind)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int, const char*>> endpoints;
        const char* expectedUrl;
        const char* logged;
    };
    // The first endpoint of type 6 wins even when it has no address; an empty URL is then sent and
    // a line is logged, as it is when no endpoint of that type exists.
    const Row rows[] = {
        {"first of two", {{6, "/a"}, {6, "/b"}}, "/a", nullptr},
        {"first has no address", {{6, nullptr}, {6, "/b"}}, "", "No endpoint for type 6"},
        {"none of the kind", {{1, "/a"}}, "", "No endpoint found for type 6"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        sent.clear();
        // A fresh capture for each row, so one row's log line cannot satisfy another.
        LogCapture log;
        answer(answerOf({apiVersionResponse(row.endpoints)}));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url, QString::fromLatin1(row.expectedUrl));
        if (row.logged != nullptr)
        {
            EXPECT_TRUE(log.contains(QStringLiteral("SessionHandler:getApiEndpoint"), QString::fromLatin1(row.logged)));
        }
    }
}

TEST_F(RestRequestTest, ApiVersionWithoutApiRequestsNothing)
{
    sent.clear();
    HttpMessage_Response response = okResponse();
    // The version answer has device info but no api part, so there is no endpoint list to follow.
    response.MutableExtension(ApiVersion::response)->mutable_deviceinfo();
    answer(answerOf({response}));
    EXPECT_TRUE(sent.empty());
}

TEST_F(RestRequestTest, SettingsAnswerReachesSettingsAndMainProgram)
{
    sent.clear();
    HttpMessage_Response notFound;
    notFound.set_status(HttpMessage::RESPONSE_STATUS_404_NOT_FOUND);
    *notFound.MutableExtension(SettingsV1::response) = settingsWithHeight(1500);
    // The non-200 response is skipped even though settings are attached, so only the 1820 mm
    // profile is reported.
    answer(answerOf({notFound, settingsResponse(settingsWithHeight(1820))}));

    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].height, 1820);
    // Reading the watch's settings writes nothing back on its own.
    EXPECT_TRUE(sent.empty());
}

TEST_F(RestRequestTest, AnswersWithoutUsableBodyAreOnlyLogged)
{
    sent.clear();
    HttpMessage_Response noStatus;
    HttpMessage_Response bare = okResponse();
    // A response with no status and one with 200 but no extension both produce nothing.
    answer(answerOf({noStatus, bare}));
    // Two more answers, one of raw bytes and one empty, must also send and report nothing.
    answer(QByteArray::fromHex("0a05ffffff"));
    answer(QByteArray());
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(profiles.empty());
}

TEST_F(RestRequestTest, BothExtensionsCountAsApiVersionOnly)
{
    sent.clear();
    // When both extensions are set, only the API version one is acted on.
    HttpMessage_Response both = apiVersionResponse({{6, "/api/settings"}});
    *both.MutableExtension(SettingsV1::response) = settingsWithHeight(1700);
    answer(answerOf({both}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, QStringLiteral("/api/settings"));
    EXPECT_TRUE(profiles.empty());
}

TEST_F(RestRequestTest, ChangedSettingsArePatchedBack)
{
    // The endpoint must be learned first; the settings answer then gives the profile to edit.
    answer(answerOf({apiVersionResponse({{6, "/api/settings"}})}));
    answer(answerOf({settingsResponse(settingsWithHeight(1820))}));
    ASSERT_EQ(profiles.size(), 1u);
    sent.clear();

    UserProfile changed = profiles[0];
    changed.height = 1750;
    changed.settingsSync.clear();
    // The changed height makes the hub PATCH the settings endpoint learned above.
    hub.onUpdateUserProfile(WATCH, changed);

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, QStringLiteral("/api/settings"));
    // Method 48, the address, then the settings under extension 1002.
    EXPECT_TRUE(sent[0].bytes.contains(QByteArray::fromHex("0830120d2f6170692f73657474696e6773d23e")));
    const HttpMessage message = parsedRequest(sent[0].bytes);
    EXPECT_EQ(message.wrapper(0).re_sync_packet().message_type_version(), 0x00020100u);
    const auto& request = message.wrapper(1).packet().contents().request();
    EXPECT_EQ(request.method(), HttpMessage::HTTP_METHOD_PATCH);
    // The PATCH carries the settings, including the user profile.
    ASSERT_TRUE(request.HasExtension(SettingsV1::request));
    EXPECT_TRUE(request.GetExtension(SettingsV1::request).has_userprofile());

}
