// The watch message schemas as the protocol-buffer runtime sees them once Stowage is loaded.
#include "apiversion.pb.h"
#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "httptypes.pb.h"
#include "settingsprotobufs.pb.h"
#include "sportcommon.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Counts the message itself plus every nested message at any depth. For example, BasicMessage with
// its five nested messages and none below them gives 1 + 5 = 6.
int countMessages(const Descriptor* message)
{
    int count = 1;
    for (int i = 0; i < message->nested_type_count(); ++i)
        count += countMessages(message->nested_type(i));
    return count;
}

// Keeps the import order, because the vector comparison in the test checks order as well as
// content.
std::vector<std::string> importsOf(const FileDescriptor* file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file->dependency_count(); ++i)
        names.push_back(file->dependency(i)->name());
    return names;
}

// Lists only the top-level message names, in declaration order; nested messages are not included.
std::vector<std::string> topLevelMessagesOf(const FileDescriptor* file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file->message_type_count(); ++i)
        names.push_back(file->message_type(i)->name());
    return names;
}

// Lists only the enums declared at file scope; enums nested inside messages are checked separately
// by NestedDeclarationsKeepTheirOrder.
std::vector<std::string> topLevelEnumsOf(const FileDescriptor* file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file->enum_type_count(); ++i)
        names.push_back(file->enum_type(i)->name());
    return names;
}

// Takes a fully qualified name, package included. It returns null when no such message is
// registered, so each caller asserts on the result before using it.
const Descriptor* messageNamed(const std::string& fullName)
{
    return DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
}

}  // namespace

// For each schema file, checks its package, its proto2 syntax, its imports and its top-level
// declarations (all compared in order), that it has no services, and how many message classes it
// defines.
TEST(SchemaRegistry, EverySchemaFileIsInTheGeneratedPoolWithItsPackageImportsAndMessages)
{
    const struct
    {
        const char* file;
        const char* package;
        std::vector<std::string> imports;
        std::vector<std::string> messages;
        std::vector<std::string> enums;
        // Holds the top-level messages plus all their nested messages. For example,
        // httpmessage.proto has FileVerInfo (1), HttpMessage with 7 nested (8) and
        // HttpMessageContentsAsBytes with 5 nested (6), which gives 15.
        int messageClasses;
    } cases[] = {
        {"basicmessage.proto", "protobuf.sport", {}, {"BasicMessage"}, {}, 6},
        {"sportcommon.proto",
         "protobuf.sport",
         {},
         {"FileVerInfo", "YearMonthDay", "FirmwareBuild", "VersionNumber", "FirmwareVer", "DeviceInfo",
          "SyncedValue", "Goal", "GoalData", "HeartrateZones"},
         {"SpecialTimestamps", "DayOfWeek", "MonthOfYear", "ChecksumType", "GenderType", "BodyType",
          "UnitType", "GoalType", "UiStimulateCommandType"},
         10},
        {"httptypes.proto", "protobuf.http", {}, {"HttpTypes"}, {}, 2},
        {"httpmessage.proto",
         "protobuf.http",
         {"basicmessage.proto"},
         {"FileVerInfo", "HttpMessage", "HttpMessageContentsAsBytes"},
         {"FileVersion"},
         15},
        {"apiversion.proto",
         "protobuf.http",
         {"sportcommon.proto", "httpmessage.proto", "httptypes.proto"},
         {"ApiVersion_FileVerInfo", "ApiVersion", "ApiVersionContentsAsBytes"},
         {"ApiVersion_FileVersion"},
         4},
        {"settingsprotobufs.proto",
         "protobuf.http.settings",
         {"sportcommon.proto", "httpmessage.proto", "httptypes.proto", "basicmessage.proto"},
         {"FileVerInfo", "SettingsV1", "SettingsV1ContentsAsBytes", "SettingsV1Message"},
         {"FileVersion"},
         24},
    };
    // Sums the class counts of all six files: 6 + 10 + 2 + 15 + 4 + 24 = 61.
    int total = 0;
    for (const auto& c : cases)
    {
        // Tags any failure in this pass with the file name, since the assertions alone do not say
        // which case failed.
        SCOPED_TRACE(c.file);
        // FindFileByName returns null for a file not in the generated pool. ASSERT_NE then ends
        // the whole test, so the later cases are not checked.
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(c.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), c.package);
        // The presence and default checks in the other tests depend on proto2 semantics, where
        // optional scalars keep has-bits and declared defaults.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(importsOf(file), c.imports);
        EXPECT_EQ(topLevelMessagesOf(file), c.messages);
        EXPECT_EQ(topLevelEnumsOf(file), c.enums);
        EXPECT_EQ(file->service_count(), 0);
        // Counts recursively through countMessages, so adding a message nested anywhere in a file
        // changes that file's count and the total of 61.
        int classes = 0;
        for (int i = 0; i < file->message_type_count(); ++i)
            classes += countMessages(file->message_type(i));
        EXPECT_EQ(classes, c.messageClasses);
        total += classes;
    }
    EXPECT_EQ(total, 61);
}

// Checks each listed message's nested messages and enums, by name and in declaration order.
TEST(SchemaRegistry, NestedDeclarationsKeepTheirOrder)
{
    // Declaration order fixes the reflection tables; a reordered schema would still compile.
    const struct
    {
        const char* message;
        std::vector<std::string> nestedMessages;
        std::vector<std::string> nestedEnums;
    } cases[] = {
        {"protobuf.sport.BasicMessage",
         {"ChecksumTypePacket", "ReSyncPacket", "Packet", "ChecksumPacket", "PacketWrapper"},
         {"MessageLShift", "MessageBits", "AltMessageLShift", "AltMessageBits"}},
        {"protobuf.http.HttpMessage",
         {"RequestHeaderField", "Request", "ResponseHeaderField", "Response", "Contents", "Packet", "PacketWrapper"},
         {"Version", "MethodType", "RequestHeaderFieldType", "StatusType", "ResponseHeaderFieldType",
          "MessageBodyType"}},
        {"protobuf.http.HttpMessageContentsAsBytes",
         {"Request", "Response", "Contents", "Packet", "PacketWrapper"},
         {"Version"}},
        {"protobuf.http.HttpTypes", {"Endpoint"}, {"EndpointType", "LanguageType"}},
        {"protobuf.http.ApiVersion", {"Api"}, {"Version"}},
        {"protobuf.http.settings.SettingsV1",
         {"Range", "ValueAndAccuracy", "SimpleInterval", "SimpleIntervalTarget", "LapTarget", "Zone", "ZoneTarget",
          "RaceMe", "RaceMeTarget", "TrainingTarget", "UserProfile", "SimpleTimeAlarm", "System", "Sensors",
          "DisplayMetrics", "ActivityDimension", "Activity", "Activities"},
         {"Version", "SimpleIntervalType", "IntervalLengthType", "LapType", "ZoneType", "RaceMeType",
          "TrainingModeType", "WristSideType", "ExternalHeartRateType", "InternalExternalHeartRateType",
          "ExternalCadenceType", "InternalExternalCadenceType", "SpeedOrPaceType", "ActivityType",
          "ActivityDimensionType"}},
        {"protobuf.http.settings.SettingsV1Message", {"Packet", "PacketWrapper"}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Looks the message up by its fully qualified name. A null result stops the test here.
        const Descriptor* message = messageNamed(c.message);
        ASSERT_NE(message, nullptr);
        // Declaration order is the index order of nested_type, so comparing vectors catches a
        // reordering as well as an addition or a removal.
        std::vector<std::string> nested;
        for (int i = 0; i < message->nested_type_count(); ++i)
            nested.push_back(message->nested_type(i)->name());
        EXPECT_EQ(nested, c.nestedMessages);
        std::vector<std::string> enums;
        for (int i = 0; i < message->enum_type_count(); ++i)
            enums.push_back(message->enum_type(i)->name());
        EXPECT_EQ(enums, c.nestedEnums);
    }
}

// Checks that each body extension can be found through its extendee record and field number, and
// that it has the expected name, label, packing and body type.
TEST(SchemaRegistry, BodyExtensionsAreFoundByNumberOnTheRecordsTheyExtend)
{
    const struct
    {
        const char* extendee;
        int number;
        const char* extension;
        // A non-null body means a message-typed extension of that type; null means the same number
        // is declared as raw bytes.
        const Descriptor* body;  // null: bytes
    } cases[] = {
        {"protobuf.http.HttpMessage.Response", 150, "protobuf.http.ApiVersion.response",
         protobuf::http::ApiVersion::descriptor()},
        {"protobuf.http.HttpMessageContentsAsBytes.Response", 150, "protobuf.http.ApiVersionContentsAsBytes.response",
         nullptr},
        {"protobuf.http.HttpMessage.Request", 1002, "protobuf.http.settings.SettingsV1.request",
         protobuf::http::settings::SettingsV1::descriptor()},
        {"protobuf.http.HttpMessage.Response", 1002, "protobuf.http.settings.SettingsV1.response",
         protobuf::http::settings::SettingsV1::descriptor()},
        {"protobuf.http.HttpMessageContentsAsBytes.Request", 1002,
         "protobuf.http.settings.SettingsV1ContentsAsBytes.request", nullptr},
        {"protobuf.http.HttpMessageContentsAsBytes.Response", 1002,
         "protobuf.http.settings.SettingsV1ContentsAsBytes.response", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const Descriptor* extendee = messageNamed(c.extendee);
        ASSERT_NE(extendee, nullptr);
        // The extendee must accept extension numbers from 100 up to the largest legal field
        // number, so both ends of the range are checked.
        EXPECT_TRUE(extendee->IsExtensionNumber(100));
        EXPECT_TRUE(extendee->IsExtensionNumber(FieldDescriptor::kMaxNumber));
        // Finds only extensions compiled into the generated pool for this extendee and number, and
        // returns null when there is none.
        const FieldDescriptor* field = DescriptorPool::generated_pool()->FindExtensionByNumber(extendee, c.number);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->full_name(), c.extension);
        EXPECT_EQ(field->label(), FieldDescriptor::LABEL_OPTIONAL);
        // The extension must be a single optional field, not packed.
        EXPECT_FALSE(field->is_packed());
        // The typed record and the ContentsAsBytes record declare the same number, so one set of
        // wire bytes can be read either as a parsed body or as raw bytes.
        if (c.body)
        {
            EXPECT_EQ(field->type(), FieldDescriptor::TYPE_MESSAGE);
            EXPECT_EQ(field->message_type(), c.body);
        }
        else
        {
            EXPECT_EQ(field->type(), FieldDescriptor::TYPE_BYTES);
        }
    }
    // 150 is declared on responses only.
    EXPECT_EQ(DescriptorPool::generated_pool()->FindExtensionByNumber(
                  protobuf::http::HttpMessage_Request::descriptor(), 150),
              nullptr);
    // The bytes variant of the request likewise has no extension at 150.
    EXPECT_EQ(DescriptorPool::generated_pool()->FindExtensionByNumber(
                  protobuf::http::HttpMessageContentsAsBytes_Request::descriptor(), 150),
              nullptr);
}

// Each extension must sit at the number that the response's MessageBodyType names for it. Together
// with the lookups above, this makes HTTP_MSG_BODY_API_VERSION 150 and HTTP_MSG_BODY_V1_SETTINGS
// 1002.
TEST(SchemaRegistry, ExtensionIdentifiersCarryTheNumberOfTheirBodyType)
{
    using protobuf::http::HttpMessage;
    EXPECT_EQ(protobuf::http::ApiVersion::response.number(), HttpMessage::HTTP_MSG_BODY_API_VERSION);
    EXPECT_EQ(protobuf::http::ApiVersionContentsAsBytes::response.number(), 150);
    EXPECT_EQ(protobuf::http::settings::SettingsV1::request.number(), HttpMessage::HTTP_MSG_BODY_V1_SETTINGS);
    EXPECT_EQ(protobuf::http::settings::SettingsV1::response.number(), 1002);
    EXPECT_EQ(protobuf::http::settings::SettingsV1ContentsAsBytes::request.number(), 1002);
    EXPECT_EQ(protobuf::http::settings::SettingsV1ContentsAsBytes::response.number(), 1002);
}

// Checks each enum's count of declared values, a sample of numbers that must map to a value, and
// numbers that must not.
TEST(SchemaRegistry, EnumsHoldEveryValueAndNoOther)
{
    const struct
    {
        const char* name;
        // value_count counts declared names, so an enum with aliases reports more entries than it
        // has distinct numbers.
        int values;  // declared names, aliases included
        std::vector<int> valid;
        // These are gaps and the first number past the end; a proto2 parser keeps such numbers out
        // of the field.
        std::vector<int> invalid;
    } cases[] = {
        {"protobuf.sport.BasicMessage.AltMessageBits", 2, {16}, {0, 8}},
        {"protobuf.sport.BasicMessage.AltMessageLShift", 2, {0, 16}, {8}},
        {"protobuf.sport.ChecksumType", 24, {0, 1, 8, 16, 22, 24, 38, 64, 128, 256, 257, 512, 513}, {2, 23, 39, 514}},
        {"protobuf.sport.GoalType", 18, {0, 17}, {18}},
        {"protobuf.sport.MonthOfYear", 13, {0, 12}, {13}},
        {"protobuf.http.HttpTypes.EndpointType", 10, {0, 9}, {10}},
        {"protobuf.http.HttpTypes.LanguageType", 21, {0, 20}, {21}},
        {"protobuf.http.FileVersion", 7, {0, 4, 32767}, {5, 32766}},
        {"protobuf.http.ApiVersion_FileVersion", 7, {0, 4, 32767}, {5}},
        {"protobuf.http.settings.FileVersion", 7, {0, 4, 32767}, {5}},
        {"protobuf.http.HttpMessage.MethodType", 10, {0, 1, 2, 3, 16, 32, 48, 64, 256, 512}, {4, 5, 17}},
        {"protobuf.http.HttpMessage.RequestHeaderFieldType", 33, {0, 32}, {33}},
        {"protobuf.http.HttpMessage.ResponseHeaderFieldType", 40, {0, 39}, {40}},
        {"protobuf.http.HttpMessage.StatusType",
         75,
         {0, 100, 102, 200, 208, 226, 300, 308, 400, 418, 419, 422, 424, 426, 428, 429, 431, 440, 444, 449, 451, 494,
          511, 598, 599},
         {1, 209, 420, 425, 427, 430, 600}},
        {"protobuf.http.HttpMessage.MessageBodyType", 9, {0, 99, 150, 1000, 1005}, {1, 1006}},
        {"protobuf.http.settings.SettingsV1.ActivityType", 13, {0, 5, 12}, {13}},
        {"protobuf.http.settings.SettingsV1.InternalExternalHeartRateType", 5, {0, 4}, {5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // FindEnumTypeByName needs the fully qualified name, including any enclosing message.
        const EnumDescriptor* e = DescriptorPool::generated_pool()->FindEnumTypeByName(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value_count(), c.values);
        for (int v : c.valid)
            EXPECT_NE(e->FindValueByNumber(v), nullptr) << v;
        for (int v : c.invalid)
            EXPECT_EQ(e->FindValueByNumber(v), nullptr) << v;
    }
    // The generated checks agree with the descriptors.
    EXPECT_TRUE(protobuf::sport::ChecksumType_IsValid(513));
    EXPECT_FALSE(protobuf::sport::ChecksumType_IsValid(23));
    EXPECT_FALSE(protobuf::http::HttpMessage_StatusType_IsValid(425));
    EXPECT_TRUE(protobuf::http::HttpMessage_StatusType_IsValid(599));
    EXPECT_FALSE(protobuf::http::HttpMessage_MethodType_IsValid(4));
    // MethodType values are not consecutive: PUT is 16 and PATCH is 48, so 4 is rejected even
    // though 3 and 16 are valid.
    EXPECT_EQ(protobuf::http::HttpMessage::HTTP_METHOD_PATCH, 48);
    EXPECT_EQ(protobuf::http::HttpMessage::HTTP_METHOD_PUT, 16);
    EXPECT_EQ(protobuf::http::settings::SettingsV1::RACE_ME_TYPE_STRIDELY, 2);
    EXPECT_EQ(protobuf::http::settings::SettingsV1::TRAINING_MODE_RACEME, 6);
    EXPECT_FALSE(protobuf::http::settings::SettingsV1_ActivityType_IsValid(13));
    // DayOfWeek accepts 7 and rejects 8.
    EXPECT_TRUE(protobuf::sport::DayOfWeek_IsValid(7));
    EXPECT_FALSE(protobuf::sport::DayOfWeek_IsValid(8));
}

// Checks that proto2 fields with non-zero declared defaults return those defaults while unset and
// again after Clear.
TEST(SchemaRegistry, NonZeroDefaultsReadWhileUnsetAndAfterClear)
{
    protobuf::sport::GoalData goals;
    // Reads the declared default true even though nothing was set, and has_ stays false.
    EXPECT_TRUE(goals.countinggoalsactive());
    EXPECT_FALSE(goals.has_countinggoalsactive());

    protobuf::http::settings::SettingsV1_System system;
    EXPECT_EQ(system.maxwebracemefile(), 10);
    system.set_maxwebracemefile(3);
    // Clear drops the value 3 and the has-bit, so the getter returns the declared default 10
    // again.
    system.Clear();
    EXPECT_EQ(system.maxwebracemefile(), 10);
    EXPECT_FALSE(system.has_maxwebracemefile());
    // Unset enum fields read their declared defaults, here the UNKNOWN members.
    EXPECT_EQ(system.wrist_side(), protobuf::http::settings::SettingsV1::WRIST_SIDE_UNKNOWN);
    EXPECT_EQ(system.language(), protobuf::http::HttpTypes::LANGUAGE_UNKNOWN);

    protobuf::http::FileVerInfo httpVersion;
    protobuf::http::settings::FileVerInfo settingsVersion;
    protobuf::http::ApiVersion_FileVerInfo apiVersion;
    httpVersion.set_file_version(protobuf::http::FILE_VERSION_FOUR);
    // After Clear, file_version reads FILE_VERSION_ONE rather than the FOUR that was set, because
    // the default comes from the schema.
    httpVersion.Clear();
    EXPECT_EQ(httpVersion.file_version(), protobuf::http::FILE_VERSION_ONE);
    EXPECT_EQ(settingsVersion.file_version(), protobuf::http::settings::FILE_VERSION);
    EXPECT_EQ(apiVersion.file_version(), protobuf::http::API_VERSION_FILE_VERSION);
    // Reading a default does not set the field, so a required field left unset keeps IsInitialized
    // false.
    EXPECT_FALSE(apiVersion.IsInitialized());

    // The three FileVerInfo records are distinct types.
    EXPECT_NE(protobuf::http::FileVerInfo::descriptor(), protobuf::http::settings::FileVerInfo::descriptor());
    // The sport FileVerInfo is also a separate type from the http one.
    EXPECT_NE(protobuf::sport::FileVerInfo::descriptor(), protobuf::http::FileVerInfo::descriptor());
    // Unlike the http and settings versions, the sport record's file_version declares no default.
    EXPECT_FALSE(protobuf::sport::FileVerInfo::descriptor()->FindFieldByName("file_version")->has_default_value());
}
