// Byte-level behaviour of the watch message classes: what the watch sees and what we read back.
#include "apiversion.pb.h"
#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"
#include "settingsprotobufs.pb.h"
#include "sportcommon.pb.h"

#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sport = protobuf::sport;
namespace http = protobuf::http;
namespace settings = protobuf::http::settings;

namespace {

// Writes two lowercase digits per byte, high nibble first; for example, byte 0x2f becomes "2f".
std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes)
    {
        // b is an unsigned char, so the shift cannot sign-extend: 0xeb gives index 14, which is
        // 'e'.
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

// Whitespace is allowed between the digits to keep long encodings readable.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // high is -1 while no first digit is pending. Uppercase letters and other characters are
    // skipped like whitespace, and an odd trailing digit is dropped.
    int high = -1;
    for (char c : hex)
    {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        // The first digit of a pair is held; the second completes the byte. For example, "eb"
        // gives 14 * 16 + 11 = 235.
        if (high < 0)
            high = v;
        else
        {
            bytes += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return bytes;
}

// Tests compare hex strings rather than raw bytes so that a failure prints readable output.
std::string hexOf(const google::protobuf::Message& message)
{
    return toHex(message.SerializeAsString());
}

const std::string kApiVersionUrl = "/api/version";

// Builds the first wrapper of every envelope in these tests. Type 2 shifted by MESSAGE_LSHIFT_TYPE
// and version 1 shifted by MESSAGE_LSHIFT_VERSION give the word 0x00020100, which the BasicMessage
// test reads back.
void addReSyncWrapper(http::HttpMessage& message)
{
    sport::BasicMessage_ReSyncPacket* reSync = message.add_wrapper()->mutable_re_sync_packet();
    // This is a fixed32 field, so the word goes on the wire little-endian as eb da 34 12 (key 0d).
    reSync->set_re_sync_word(0x1234DAEB);
    reSync->set_message_type_version((2u << sport::BasicMessage::MESSAGE_LSHIFT_TYPE) |
                                     (1u << sport::BasicMessage::MESSAGE_LSHIFT_VERSION));
}

// Builds two wrappers in order: the re-sync packet, then a packet whose contents hold a request
// with the given method and URL.
http::HttpMessage getRequestEnvelope(const std::string& url)
{
    http::HttpMessage message;
    addReSyncWrapper(message);
    http::HttpMessage_Request* request =
        message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    // GET is encoded as 08 01 in the byte-exact test below.
    request->set_method(http::HttpMessage::HTTP_METHOD_GET);
    request->set_url(url);
    return message;
}

// A watch's answer to the version request: re-sync packet, then a 200 response with the body at 150.
http::HttpMessage apiVersionAnswer(http::ApiVersion* bodyOut)
{
    // Builds the same two-wrapper layout as the request, with a response in the second wrapper.
    http::HttpMessage message;
    addReSyncWrapper(message);
    http::HttpMessage_Response* response =
        message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(http::HttpMessage::RESPONSE_STATUS_200_OK);
    response->set_type(http::HttpMessage::HTTP_MSG_BODY_API_VERSION);
    // MutableExtension creates the ApiVersion body in extension 150 of the response; the
    // response's type field names the same body kind.
    http::ApiVersion* body = response->MutableExtension(http::ApiVersion::response);
    body->mutable_deviceinfo()->set_serialnumber("SN-0042");
    body->mutable_deviceinfo()->set_productid(0x00070001);
    body->mutable_api()->set_version(1);
    http::HttpTypes_Endpoint* endpoint = body->mutable_api()->add_endpoints();
    endpoint->set_endpointtype(http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    endpoint->set_endpoint("/api/settings/v1");
    // The body is copied out so that callers can compare its serialised form with what they parse
    // back.
    if (bodyOut)
        *bodyOut = *body;
    return message;
}

}  // namespace

// Checks the exact bytes of the /api/version request envelope.
TEST(SchemaEnvelope, VersionRequestIsByteExact)
{
    const http::HttpMessage message = getRequestEnvelope(kApiVersionUrl);
    // 0a 0c is wrapper one (12 bytes), holding 3a 0a, the re-sync packet with word and
    // type/version. 0a 16 is wrapper two (22 bytes), holding 42 14 (packet), 0a 12 (contents), 0a
    // 10 (request), then 08 01 for the method and 12 0c for the 12-byte URL. That makes 2 + 12 + 2
    // + 22 = 38 bytes.
    EXPECT_EQ(hexOf(message),
              toHex(fromHex("0a 0c 3a 0a 0d eb da 34 12 15 00 01 02 00 0a 16 42 14 0a 12 0a 10 08 01 12 0c "
                            "2f 61 70 69 2f 76 65 72 73 69 6f 6e")));
    EXPECT_EQ(message.ByteSizeLong(), 38u);
    EXPECT_TRUE(message.IsInitialized());
}

// Checks that the http envelope's bytes can be read with the sport BasicMessage schema, which sees
// the same two wrappers.
TEST(SchemaEnvelope, RequestEnvelopeParsesAsBasicMessageWithTheSameWrappers)
{
    const http::HttpMessage message = getRequestEnvelope(kApiVersionUrl);
    sport::BasicMessage basic;
    ASSERT_TRUE(basic.ParseFromString(message.SerializeAsString()));
    ASSERT_EQ(basic.wrapper_size(), 2);

    ASSERT_EQ(basic.wrapper(0).Packets_case(), sport::BasicMessage_PacketWrapper::kReSyncPacket);
    const sport::BasicMessage_ReSyncPacket& reSync = basic.wrapper(0).re_sync_packet();
    EXPECT_EQ(reSync.re_sync_word(), 0x1234DAEBu);
    // Type 2 at bit 16 and version 1 at bit 8, as set by addReSyncWrapper.
    EXPECT_EQ(reSync.message_type_version(), 0x00020100u);
    EXPECT_FALSE(reSync.has_timestamp_utc_seconds());
    EXPECT_EQ(reSync.alternate_message_mapping_and_type_size(), 0);

    ASSERT_EQ(basic.wrapper(1).Packets_case(), sport::BasicMessage_PacketWrapper::kPacket);
    // In BasicMessage the packet's contents are a bytes field, so they hold exactly the serialised
    // http contents record.
    EXPECT_EQ(basic.wrapper(1).packet().contents(), message.wrapper(1).packet().contents().SerializeAsString());
    // No unknown fields means every tag in the envelope is declared in BasicMessage.
    EXPECT_TRUE(basic.unknown_fields().empty());
    // Re-serialising gives back the original bytes, so the two schemas agree on field numbers and
    // order for this message.
    EXPECT_EQ(basic.SerializeAsString(), message.SerializeAsString());
}

// Checks that an empty input is a valid envelope.
TEST(SchemaEnvelope, EmptyBytesAreAnEnvelopeWithoutWrappers)
{
    http::HttpMessage message;
    // Parsing empty input succeeds: the envelope has no required top-level field, and it comes out
    // with no wrappers.
    ASSERT_TRUE(message.ParseFromString(std::string()));
    EXPECT_EQ(message.wrapper_size(), 0);
    EXPECT_TRUE(message.IsInitialized());
    EXPECT_EQ(message.SerializeAsString(), std::string());
}

// Checks that one API-version answer can be read with its body parsed, read as raw bytes, or
// carried through BasicMessage.
TEST(SchemaEnvelope, ApiVersionBodyReadsTypedAndAsBytes)
{
    http::ApiVersion sent;
    // sent receives a copy of the body that was placed in the envelope.
    const std::string bytes = apiVersionAnswer(&sent).SerializeAsString();

    http::HttpMessage typed;
    ASSERT_TRUE(typed.ParseFromString(bytes));
    ASSERT_EQ(typed.wrapper_size(), 2);
    const http::HttpMessage_Response& response = typed.wrapper(1).packet().contents().response();
    ASSERT_TRUE(response.HasExtension(http::ApiVersion::response));
    const http::ApiVersion& body = response.GetExtension(http::ApiVersion::response);
    // Comparing serialised forms checks every field of the body at once.
    EXPECT_EQ(body.SerializeAsString(), sent.SerializeAsString());
    ASSERT_EQ(body.api().endpoints_size(), 1);
    EXPECT_EQ(body.api().endpoints(0).endpoint(), "/api/settings/v1");
    EXPECT_EQ(body.deviceinfo().serialnumber(), "SN-0042");
    // Empty unknown fields shows that 150 was matched to the ApiVersion extension and not kept as
    // an unknown field.
    EXPECT_TRUE(response.unknown_fields().empty());
    // The settings body at 1002 is absent because nothing was written there.
    EXPECT_FALSE(response.HasExtension(settings::SettingsV1::response));

    // HttpMessageContentsAsBytes parses the same bytes, but its extension 150 holds the body as
    // raw bytes.
    http::HttpMessageContentsAsBytes raw;
    ASSERT_TRUE(raw.ParseFromString(bytes));
    const http::HttpMessageContentsAsBytes_Response& rawResponse = raw.wrapper(1).packet().contents().response();
    ASSERT_TRUE(rawResponse.HasExtension(http::ApiVersionContentsAsBytes::response));
    // The raw extension equals the serialised body byte for byte.
    EXPECT_EQ(rawResponse.GetExtension(http::ApiVersionContentsAsBytes::response), sent.SerializeAsString());
    EXPECT_EQ(rawResponse.status(), http::HttpMessage::RESPONSE_STATUS_200_OK);
    // Re-serialising the bytes variant reproduces the original envelope.
    EXPECT_EQ(raw.SerializeAsString(), bytes);

    sport::BasicMessage basic;
    ASSERT_TRUE(basic.ParseFromString(bytes));
    // BasicMessage keeps the whole contents as bytes, which match the typed contents when
    // serialised.
    EXPECT_EQ(basic.wrapper(1).packet().contents(), typed.wrapper(1).packet().contents().SerializeAsString());
}

TEST(SchemaEnvelope, ApiVersionWithEmptyApiStillHasApi)
{
    // status 200, then 150 (key b2 09) holding 12 00: an empty api record.
    http::HttpMessage_Response response;
    // 18 c8 01 is status 200. b2 09 is the key of field 150 with a length (1202 as a varint), 02
    // is the body length, and 12 00 is api with length 0.
    ASSERT_TRUE(response.ParseFromString(fromHex("18 c8 01 b2 09 02 12 00")));
    ASSERT_TRUE(response.HasExtension(http::ApiVersion::response));
    // An empty nested record still counts as present once its key has been read.
    EXPECT_TRUE(response.GetExtension(http::ApiVersion::response).has_api());
    EXPECT_EQ(response.GetExtension(http::ApiVersion::response).api().endpoints_size(), 0);

    http::HttpMessage_Response bare;
    // Here the body has length 0, so the extension exists but contains no api.
    ASSERT_TRUE(bare.ParseFromString(fromHex("18 c8 01 b2 09 00")));
    EXPECT_FALSE(bare.GetExtension(http::ApiVersion::response).has_api());
}

TEST(SchemaEnvelope, SettingsBodyTravelsAsExtension1002BothWays)
{
    settings::SettingsV1 body;
    body.mutable_system()->set_language(http::HttpTypes::LANGUAGE_DE_DE);
    body.mutable_userprofile()->set_heightinmm(1800);

    http::HttpMessage_Request request;
    // PATCH is 48, which is written as 08 30 in the expected bytes.
    request.set_method(http::HttpMessage::HTTP_METHOD_PATCH);
    request.set_url("/s");
    *request.MutableExtension(settings::SettingsV1::request) = body;
    // method 48, url, then d2 3e and the settings.
    EXPECT_EQ(hexOf(request), "0830" "12022f73" "d23e" + toHex(std::string(1, char(body.ByteSizeLong()))) +
                                  hexOf(body));

    // The bytes variant of the request reads extension 1002 as raw bytes equal to the settings
    // serialisation.
    http::HttpMessageContentsAsBytes_Request rawRequest;
    ASSERT_TRUE(rawRequest.ParseFromString(request.SerializeAsString()));
    EXPECT_EQ(rawRequest.GetExtension(settings::SettingsV1ContentsAsBytes::request), body.SerializeAsString());

    // The reverse direction: a raw-bytes response, once parsed as the typed record, yields a
    // parsed SettingsV1 body.
    http::HttpMessageContentsAsBytes_Response rawResponse;
    rawResponse.set_status(http::HttpMessage::RESPONSE_STATUS_200_OK);
    rawResponse.SetExtension(settings::SettingsV1ContentsAsBytes::response, body.SerializeAsString());
    http::HttpMessage_Response response;
    ASSERT_TRUE(response.ParseFromString(rawResponse.SerializeAsString()));
    ASSERT_TRUE(response.HasExtension(settings::SettingsV1::response));
    EXPECT_EQ(response.GetExtension(settings::SettingsV1::response).system().language(),
              http::HttpTypes::LANGUAGE_DE_DE);
    EXPECT_EQ(response.GetExtension(settings::SettingsV1::response).userprofile().heightinmm(), 1800);
}

// Checks that fields with no declared number on a record are kept as unknown fields and written
// back byte for byte.
TEST(SchemaEnvelope, UnknownExtensionNumbersSurviveParseAndSerialise)
{
    const struct
    {
        const char* what;
        // make returns a new heap message; the unique_ptr below takes ownership of it.
        std::function<google::protobuf::Message*()> make;
        const char* hex;
        int unknownNumber;
    } cases[] = {
        // Request: method 1, url "/", field 200 (varint 7).
        {"request field 200", [] { return new http::HttpMessage_Request; }, "0801 12012f c00c07", 200},
        // 150 is declared on responses only.
        {"request field 150", [] { return new http::HttpMessage_Request; }, "0801 12012f b20900", 150},
        {"response field 200", [] { return new http::HttpMessage_Response; }, "18c801 c20c0161", 200},
        {"bytes response field 1003", [] { return new http::HttpMessageContentsAsBytes_Response; },
         "18c801 da3e0162", 1003},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<google::protobuf::Message> message(c.make());
        // ParseFromString needs every required field; each input carries the fields the record
        // requires, such as the request's method 08 01.
        ASSERT_TRUE(message->ParseFromString(fromHex(c.hex)));
        // Unknown fields are reached through reflection, so one loop serves every record type.
        const google::protobuf::UnknownFieldSet& unknown =
            message->GetReflection()->GetUnknownFields(*message);
        // Exactly one unknown field is expected: the extra field in each input, for example 200
        // encoded as the key c0 0c. No known field may end up there.
        ASSERT_EQ(unknown.field_count(), 1);
        EXPECT_EQ(unknown.field(0).number(), c.unknownNumber);
        // The unknown field is already last in each input, so the round-trip reproduces the input
        // exactly.
        EXPECT_EQ(hexOf(*message), toHex(fromHex(c.hex)));
    }
}

TEST(SchemaEnvelope, OutOfRangeStatusIsKeptAsUnknownAfterKnownFieldsAndExtensions)
{
    // status 425, then type 150 and an empty ApiVersion at 150.
    http::HttpMessage_Response response;
    // 18 a9 03 is status 425, which StatusType does not declare. A plain parse would fail, so
    // ParsePartialFromString is used.
    ASSERT_TRUE(response.ParsePartialFromString(fromHex("18 a9 03 30 96 01 b2 09 00")));
    // The proto2 parser moves the undeclared enum number to the unknown fields, so status reads as
    // unset.
    EXPECT_FALSE(response.has_status());
    // With status unset the response is not initialized; the strict parse of status 425 alone,
    // below, fails for the same reason.
    EXPECT_FALSE(response.IsInitialized());
    EXPECT_TRUE(response.HasExtension(http::ApiVersion::response));
    // Serialising writes known fields first (type 150), then extensions (b2 09), then unknown
    // fields (the status), whatever the input order was.
    EXPECT_EQ(toHex(response.SerializePartialAsString()), "309601" "b20900" "18a903");

    http::HttpMessage_Response again;
    EXPECT_FALSE(again.ParseFromString(fromHex("18 a9 03")));
}

TEST(SchemaEnvelope, OneofKeepsTheMemberReadLast)
{
    // Wrapper: re-sync packet (7), then packet (8).
    http::HttpMessage_PacketWrapper wrapper;
    // The wrapper carries a re-sync packet with word 1, then an empty packet (42 00). Both belong
    // to one oneof, so the later packet replaces the re-sync packet.
    ASSERT_TRUE(wrapper.ParseFromString(fromHex("3a 05 0d 01 00 00 00 42 00")));
    EXPECT_EQ(wrapper.Packets_case(), http::HttpMessage_PacketWrapper::kPacket);
    EXPECT_FALSE(wrapper.has_re_sync_packet());
    // Only the oneof member that remains is written.
    EXPECT_EQ(hexOf(wrapper), "4200");

    // Contents: request, then response; and the other way round.
    http::HttpMessage_Contents contents;
    // Contents holds a request (URL "/") followed by a response (status 200); the response, read
    // last, wins. A partial parse is needed because the request has no method.
    ASSERT_TRUE(contents.ParsePartialFromString(fromHex("0a 03 12 01 2f 12 03 18 c8 01")));
    EXPECT_EQ(contents.RequestOrResponse_case(), http::HttpMessage_Contents::kResponse);
    // Parsing first clears the message, so the reverse input yields only the request, not a mix of
    // both.
    ASSERT_TRUE(contents.ParsePartialFromString(fromHex("12 03 18 c8 01 0a 03 12 01 2f")));
    EXPECT_EQ(contents.RequestOrResponse_case(), http::HttpMessage_Contents::kRequest);
    EXPECT_FALSE(contents.IsInitialized());  // the request lacks its method

    http::HttpMessage_PacketWrapper empty;
    // A wrapper with no member set reports PACKETS_NOT_SET and serialises to nothing.
    EXPECT_EQ(empty.Packets_case(), http::HttpMessage_PacketWrapper::PACKETS_NOT_SET);
    EXPECT_EQ(hexOf(empty), "");
}

// Checks that a month number outside MonthOfYear is kept as an unknown field.
TEST(SchemaSportTypes, MonthOutsideTheYearIsKeptAsUnknownField)
{
    sport::YearMonthDay date;
    // c4 0f is 1988 (0x44 + 15 * 128). Month 13 is not in MonthOfYear, so it goes to the unknown
    // fields while year and day are read.
    ASSERT_TRUE(date.ParseFromString(fromHex("08 c4 0f 10 0d 18 1f")));  // 1988, month 13, day 31
    EXPECT_FALSE(date.has_month());
    // The unset month reads its default, MONTH_OF_YEAR_UNKNOWN.
    EXPECT_EQ(date.month(), sport::MONTH_OF_YEAR_UNKNOWN);
    EXPECT_EQ(date.year(), 1988u);
    EXPECT_EQ(date.day(), 31u);
    // The unknown month is written after the known fields year (08) and day (18).
    EXPECT_EQ(hexOf(date), "08c40f" "181f" "100d");

    sport::YearMonthDay unknownMonth;
    // Month 0 is a declared value, so it is stored, sets has_month and is written back even though
    // it equals the default.
    ASSERT_TRUE(unknownMonth.ParseFromString(fromHex("10 00")));
    EXPECT_TRUE(unknownMonth.has_month());
    EXPECT_EQ(hexOf(unknownMonth), "1000");
}

// Checks what happens to a sport FileVerInfo without its version.
TEST(SchemaSportTypes, FileVerInfoWithoutVersionParsesOnlyPartially)
{
    sport::FileVerInfo info;
    // An empty input parses partially but leaves the record uninitialized, and the strict parse
    // then fails, so file_version behaves as a required field.
    EXPECT_TRUE(info.ParsePartialFromString(std::string()));
    EXPECT_FALSE(info.IsInitialized());
    EXPECT_FALSE(info.ParseFromString(std::string()));
    // 08 07 supplies file_version 7, and the strict parse succeeds.
    EXPECT_TRUE(info.ParseFromString(fromHex("08 07")));
    EXPECT_EQ(info.file_version(), 7u);
}

// Checks that countinggoalsactive reads true while unset and is only written once set.
TEST(SchemaSportTypes, CountingGoalsActiveDefaultsToTrueAndIsNotWritten)
{
    sport::GoalData goals;
    EXPECT_TRUE(goals.countinggoalsactive());
    // An unset field is not written even though its default is true.
    EXPECT_EQ(hexOf(goals), "");
    goals.set_countinggoalsactive(false);
    // Setting false makes the field present, so it is written as field 6 with value 0.
    EXPECT_EQ(hexOf(goals), "3000");
    // Clear resets the field, which reads the default true again.
    goals.Clear();
    EXPECT_TRUE(goals.countinggoalsactive());
}

// Checks how repeated scalars are read in packed and unpacked form and how each field is written.
TEST(SchemaSportTypes, RepeatedScalarsReadPackedOrNot)
{
    sport::HeartrateZones zones;
    // Three separate unpacked records of field 3 are accepted and collected into one list.
    ASSERT_TRUE(zones.ParseFromString(fromHex("18 78 18 8c 01 18 a0 01")));
    ASSERT_EQ(zones.interzonebreak_size(), 3);
    EXPECT_EQ(zones.interzonebreak(2), 160);
    // Writing uses the packed form: 1a 05 wraps 78, 8c 01 and a0 01 (120, 140 and 160) in one
    // 5-byte run.
    EXPECT_EQ(hexOf(zones), "1a05788c01a001");

    sport::BasicMessage_ReSyncPacket reSync;
    // The opposite case: a packed run of three fixed32 values is accepted, but this field is
    // written unpacked.
    ASSERT_TRUE(reSync.ParseFromString(fromHex("1a 0c 01 00 00 00 02 00 00 00 03 00 00 00")));
    ASSERT_EQ(reSync.alternate_message_mapping_and_type_size(), 3);
    // Each value gets its own key, 1d (field 3, fixed32), followed by four little-endian bytes.
    EXPECT_EQ(hexOf(reSync), "1d01000000" "1d02000000" "1d03000000");
}

// Small messages and the bytes the watch sees for them.
TEST(SchemaWire, MessagesSerialiseToTheirExpectedBytes)
{
    // Each case builds and serialises a message in its lambda; the expected hex may contain
    // spaces, which fromHex skips.
    const struct
    {
        const char* what;
        std::function<std::string()> bytes;
        const char* hex;
    } cases[] = {
        {"goal data in number order",
         [] {
             sport::GoalData g;
             // The _ts setters are called in the reverse of their field-number order, yet the
             // bytes begin with the one holding 1. Output follows field numbers, not call order.
             g.set_countinggoalsactive_ts(4);
             g.set_firstdayofweek_ts(3);
             g.set_currenttype_ts(2);
             g.set_watchoffsetseconds_ts(1);
             // Set explicitly, so it is written as 30 01 even though true is the default.
             g.set_countinggoalsactive(true);
             g.set_firstdayofweek(sport::DAY_OF_WEEK_MONDAY);
             g.set_currenttype(sport::GOAL_STEPS);
             g.add_goal()->set_type(sport::GOAL_NONE);
             g.set_watchoffsetseconds(1);
             g.set_deprecated_lastmodifiedutc(5);
             return g.SerializeAsString();
         },
         "0d05000000 1002 1a020801 2002 2802 3001 b50601000000 c50602000000 cd0603000000 d50604000000"},
        {"heart-rate zones packed", [] {
             sport::HeartrateZones z;
             // These three values produce the packed run 1a 05 78 8c01 a001.
             z.add_interzonebreak(120);
             z.add_interzonebreak(140);
             z.add_interzonebreak(160);
             return z.SerializeAsString();
         }, "1a05 78 8c01 a001"},
        {"no heart-rate zones, no empty run", [] { return sport::HeartrateZones().SerializeAsString(); }, ""},
        {"synced value sint32", [] {
             sport::SyncedValue v;
             // sint32 uses zigzag encoding: -3600 becomes 7199, which is the varint 9f 38 after
             // the key 10.
             v.set_watchoffsetseconds(-3600);
             return v.SerializeAsString();
         }, "109f38"},
        {"re-sync offset -3600", [] {
             sport::BasicMessage_ReSyncPacket p;
             // offset_seconds is zigzag too, so -3600 gives the same 9f 38, here after key 30.
             p.set_offset_seconds(-3600);
             return p.SerializeAsString();
         }, "309f38"},
        {"re-sync offset -1", [] {
             sport::BasicMessage_ReSyncPacket p;
             // -1 zigzags to 1, a single byte.
             p.set_offset_seconds(-1);
             return p.SerializeAsString();
         }, "3001"},
        {"re-sync alternate words unpacked", [] {
             sport::BasicMessage_ReSyncPacket p;
             // Each value is written as its own fixed32 record, little-endian: 0x00030001 becomes
             // 01 00 03 00.
             p.add_alternate_message_mapping_and_type(0x00030001);
             p.add_alternate_message_mapping_and_type(2);
             return p.SerializeAsString();
         }, "1d01000300 1d02000000"},
        {"checksum type sfixed32", [] {
             sport::BasicMessage_ChecksumTypePacket p;
             // sfixed32 writes -2 as four bytes, fe ff ff ff.
             p.set_checksum_type(-2);
             return p.SerializeAsString();
         }, "0dfeffffff"},
        {"endpoint", [] {
             http::HttpTypes_Endpoint e;
             e.set_endpointtype(http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
             e.set_endpoint("/s");
             return e.SerializeAsString();
         }, "0806 12022f73"},
        {"zone with index", [] {
             settings::SettingsV1_Zone z;
             z.set_type(settings::SettingsV1::ZONE_HEART_RATE_ZONE);
             // Index goes in field 2 as 10 02, after the type 08 03.
             z.set_index(2);
             return z.SerializeAsString();
         }, "0803 1002"},
        {"zone with range", [] {
             settings::SettingsV1_Zone z;
             z.set_type(settings::SettingsV1::ZONE_HEART_RATE_ZONE);
             // The range is nested at field 3: start 100 (64) and end 150 (96 01), five bytes in
             // total.
             z.mutable_range()->set_start(100);
             z.mutable_range()->set_end(150);
             return z.SerializeAsString();
         }, "0803 1a05 0864 109601"},
        {"zone index replaced by accuracy", [] {
             settings::SettingsV1_Zone z;
             z.set_index(2);
             // Index and valueandaccuracy belong to one oneof, so setting the accuracy clears
             // index and only field 4 is written.
             z.mutable_valueandaccuracy()->set_value(7);
             return z.SerializeAsString();
         }, "22020807"},
        {"activity dimension, units after the oneof", [] {
             settings::SettingsV1_ActivityDimension d;
             // Units is set first but written last, because its field number 5 follows type 1 and
             // value 2; 2100 encodes as b4 10.
             d.set_units(sport::UNIT_TYPE_IMPERIAL);
             d.set_value(2100);
             d.set_type(settings::SettingsV1::ACTIVITY_DIMENSION_WHEEL_CIRCUMFERENCE);
             return d.SerializeAsString();
         }, "0801 10b410 2802"},
        {"negative int32 takes ten bytes", [] {
             settings::SettingsV1_Range r;
             // A negative int32 is sign-extended to 64 bits before varint encoding, so it takes
             // ten bytes.
             r.set_start(-1);
             return r.SerializeAsString();
         }, "08ffffffffffffffffff01"},
        {"uint32 accuracy", [] {
             settings::SettingsV1_ValueAndAccuracy v;
             // The largest uint32 takes five varint bytes.
             v.set_percentageaccuracy(4294967295u);
             return v.SerializeAsString();
         }, "10ffffffff0f"},
        {"empty activities", [] { return settings::SettingsV1_Activities().SerializeAsString(); }, ""},
        {"empty activities inside settings", [] {
             settings::SettingsV1 s;
             // mutable_activities makes the empty record present, so it is written as field 4 with
             // length 0.
             s.mutable_activities();
             return s.SerializeAsString();
         }, "2200"},
        {"sensors oneofs", [] {
             settings::SettingsV1_Sensors s;
             s.set_externalheartrate(settings::SettingsV1::EXTERNAL_HEART_RATE_ON);
             // The two heart-rate setters share one oneof, so the later one (value 4) replaces the
             // first. Cadence is separate and is written as 18 01.
             s.set_internalexternalheartrate(settings::SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_BOTH_ON);
             s.set_externalcadence(settings::SettingsV1::EXTERNAL_CADENCE_OFF);
             return s.SerializeAsString();
         }, "1004 1801"},
        {"system default max race files not written", [] {
             // An unset field with a default of 10 is not written.
             return settings::SettingsV1_System().SerializeAsString();
         }, ""},
        {"system max race files set to its default", [] {
             settings::SettingsV1_System s;
             // Set explicitly, even to its default, it is written as 50 0a.
             s.set_maxwebracemefile(10);
             return s.SerializeAsString();
         }, "500a"},
        {"system offsets and companions", [] {
             settings::SettingsV1_System s;
             // The setters run in a different order from the output, which follows field numbers
             // 6, 7, 17 and 106. The fixed32 timestamp is written little-endian as 04 03 02 01.
             s.set_language_ts(0x01020304);
             s.set_secondsoffsetfromutc(3600);
             s.set_wrist_side(settings::SettingsV1::WRIST_SIDE_LEFT);
             s.set_language(http::HttpTypes::LANGUAGE_SV_SE);
             return s.SerializeAsString();
         }, "3010 38a038 8801 01 d50604030201"},
        {"system negative offset same size", [] {
             settings::SettingsV1_System s;
             // This is zigzag encoded, so -3600 (9f 38) takes as many bytes as +3600 (a0 38), not
             // ten.
             s.set_secondsoffsetfromutc(-3600);
             return s.SerializeAsString();
         }, "389f38"},
        {"user profile in number order", [] {
             settings::SettingsV1_UserProfile p;
             p.set_bodytype_ts(9);
             p.set_firstdayofweek(sport::DAY_OF_WEEK_SUNDAY);
             // 70000 encodes as f0 a2 04 inside the weighting record.
             p.mutable_weighting()->set_value(70000);
             p.set_gender(sport::GENDER_FEMALE);
             p.mutable_dateofbirth()->set_month(sport::MONTH_OF_YEAR_MAY);
             p.set_heightinmm(1700);
             return p.SerializeAsString();
         }, "30a40d 3a021005 4002 4a0418f0a204 5801 8d0709000000"},
    };
    // Both sides go through hex, so the spaces in the expected string do not matter and a failure
    // prints readable bytes.
    for (const auto& c : cases)
        EXPECT_EQ(toHex(c.bytes()), toHex(fromHex(c.hex))) << c.what;
}

// Checks that unknown field numbers and undeclared enum values are kept when parsing and written
// after the known fields.
TEST(SchemaWire, UnknownNumbersAndEnumValuesAreWrittenBackAfterKnownFields)
{
    const struct
    {
        const char* what;
        std::function<google::protobuf::Message*()> make;
        const char* in;
        // out is what the record writes back after a partial round-trip.
        const char* out;
    } cases[] = {
        {"wrist side 3", [] { return new settings::SettingsV1_System; }, "88 01 03 50 05", "5005 880103"},
        {"field 109 of a user profile", [] { return new settings::SettingsV1_UserProfile; },
         "ed 06 01 02 03 04 30 01", "3001 ed0601020304"},
        {"endpoint type 10", [] { return new http::HttpTypes_Endpoint; }, "08 0a 12 01 61", "120161 080a"},
        {"fields of httptypes", [] { return new http::HttpTypes; }, "08 01", "0801"},
        {"lap target field 1", [] { return new settings::SettingsV1_LapTarget; }, "08 05 10 07", "1007 0805"},
        {"interval target fields 2 to 4", [] { return new settings::SettingsV1_SimpleIntervalTarget; },
         "10 01 18 02 20 03 28 04", "2804 1001 1802 2003"},
        {"activity type 13", [] { return new settings::SettingsV1_Activity; }, "08 0d 12 00", "1200 080d"},
        {"zone range then index", [] { return new settings::SettingsV1_Zone; }, "1a 02 08 01 10 04", "1004"},
        {"goal type 18", [] { return new sport::Goal; }, "08 12", "0812"},
        {"file version 5", [] { return new http::FileVerInfo; }, "08 05", "0805"},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<google::protobuf::Message> message(c.make());
        // A partial parse is needed because an undeclared value can leave a required field unset,
        // as with file version 5.
        ASSERT_TRUE(message->ParsePartialFromString(fromHex(c.in))) << c.what;
        EXPECT_EQ(toHex(message->SerializePartialAsString()), toHex(fromHex(c.out))) << c.what;
    }

    // Fields 1 and 2 share the heartrate oneof, so the one read last decides the case.
    settings::SettingsV1_Sensors later;
    ASSERT_TRUE(later.ParseFromString(fromHex("08 01 10 02")));
    EXPECT_EQ(later.heartrate_case(), settings::SettingsV1_Sensors::kInternalExternalHeartRate);
    // The member that lost reads as its default.
    EXPECT_EQ(later.externalheartrate(), settings::SettingsV1::EXTERNAL_HEART_RATE_UNKNOWN);
    ASSERT_TRUE(later.ParseFromString(fromHex("10 02 08 01")));
    EXPECT_EQ(later.heartrate_case(), settings::SettingsV1_Sensors::kExternalHeartRate);

    settings::SettingsV1_Activity activity;
    // Activity type 13 is not declared, so type stays unset, while the empty training target at
    // field 2 is present.
    ASSERT_TRUE(activity.ParseFromString(fromHex("08 0d 12 00")));
    EXPECT_FALSE(activity.has_type());
    EXPECT_TRUE(activity.has_trainingtarget());

    http::FileVerInfo fileVersion;
    ASSERT_TRUE(fileVersion.ParsePartialFromString(fromHex("08 05")));
    // 5 is not a FileVersion value, so the field stays unset and only the partial parse succeeds.
    EXPECT_FALSE(fileVersion.has_file_version());
    // ff ff 01 is 32767 (127 + 127 * 128 + 16384), the declared FILE_VERSION_FAKE_HIGH_NUMBER.
    ASSERT_TRUE(fileVersion.ParseFromString(fromHex("08 ff ff 01")));
    EXPECT_EQ(fileVersion.file_version(), http::FILE_VERSION_FAKE_HIGH_NUMBER);
}

// Checks that MergeFrom overwrites the singular fields set in the patch, keeps the stored values
// the patch leaves unset, and appends repeated entries.
TEST(SchemaWire, MergingSettingsPatchesFieldsAndAppendsLists)
{
    settings::SettingsV1 stored;
    settings::SettingsV1_System* system = stored.mutable_system();
    system->set_language(http::HttpTypes::LANGUAGE_EN_GB);
    system->set_language_ts(77);
    system->set_distanceinputtype(sport::UNIT_TYPE_METRIC);
    stored.mutable_heartratezones()->add_interzonebreak(120);
    stored.mutable_activities()->add_activity()->set_type(settings::SettingsV1::ACTIVITY_RUNNING);
    stored.mutable_activities()->add_activity()->set_type(settings::SettingsV1::ACTIVITY_CYCLING);
    stored.mutable_activities()->set_currentactivitytype(settings::SettingsV1::ACTIVITY_RUNNING);

    settings::SettingsV1 patch;
    patch.mutable_system()->set_language(http::HttpTypes::LANGUAGE_FR_FR);
    patch.mutable_heartratezones()->add_interzonebreak(150);
    patch.mutable_activities()->add_activity()->set_type(settings::SettingsV1::ACTIVITY_HIKING);

    // Merging recurses into nested records, so a patch that sets only language leaves the other
    // system fields alone.
    stored.MergeFrom(patch);
    EXPECT_EQ(stored.system().language(), http::HttpTypes::LANGUAGE_FR_FR);
    // The patch does not set language_ts, so it keeps 77 even though language changed.
    EXPECT_EQ(stored.system().language_ts(), 77u);
    EXPECT_EQ(stored.system().distanceinputtype(), sport::UNIT_TYPE_METRIC);
    ASSERT_EQ(stored.heartratezones().interzonebreak_size(), 2);
    // Repeated scalars are appended, not replaced: 120 and then 150.
    EXPECT_EQ(stored.heartratezones().interzonebreak(1), 150);
    ASSERT_EQ(stored.activities().activity_size(), 3);
    EXPECT_EQ(stored.activities().activity(0).type(), settings::SettingsV1::ACTIVITY_RUNNING);
    // The new activity is appended after the two stored ones.
    EXPECT_EQ(stored.activities().activity(2).type(), settings::SettingsV1::ACTIVITY_HIKING);
    EXPECT_EQ(stored.activities().currentactivitytype(), settings::SettingsV1::ACTIVITY_RUNNING);

    settings::SettingsV1 empty;
    // An empty settings body parses and serialises back to nothing, so SettingsV1 has no required
    // top-level field.
    ASSERT_TRUE(empty.ParseFromString(std::string()));
    EXPECT_EQ(empty.SerializeAsString(), std::string());
}
