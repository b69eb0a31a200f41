/*
 * Checks the protobuf-backed settings storage. A SettingsV1 message is built with the generated
 * API, serialised by bytesOf and loaded into SettingsProtoBuf. Values are read back through the
 * same getters as the key-value settings file, or written out through getContents and reparsed
 * with parsed() to inspect single fields. The tests pin down how enum fields map to the integer
 * codes of the getters and setters, how setters rewrite sub-records, and how syncSettings either
 * patches or replaces the stored message. They also check that unknown fields and fields no setter
 * touches survive, and cover a damaged tail, empty input and out-of-range values.
 */
#include "Stowage/SettingsProtoBuf.h"

#include "settingsprotobufs.pb.h"

#include "Tether/FitnessDeviceInfo.h"
#include "support/LogCapture.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using protobuf::http::settings::SettingsV1;
namespace sport = protobuf::sport;

// Partial serialisation writes the message even when required fields are unset, so tests can feed
// messages holding only the fields under test.
QByteArray bytesOf(const SettingsV1& message)
{
    std::string out;
    message.SerializePartialToString(&out);
    return QByteArray(out.data(), static_cast<int>(out.size()));
}

// Fails the current test if the bytes do not parse, but still returns the partly filled message.
SettingsV1 parsed(const QByteArray& bytes)
{
    SettingsV1 message;
    EXPECT_TRUE(message.ParseFromArray(bytes.constData(), bytes.size()));
    return message;
}

QByteArray contentsOf(const SettingsProtoBuf& storage)
{
    QByteArray out;
    storage.getContents(out);
    return out;
}

// Ten ascending zone breaks used as a full set.
std::vector<int> tenZones() { return {90, 108, 109, 126, 127, 144, 145, 162, 163, 180}; }

// What the settings model reads of a message; the defaults are those of an empty message.
struct ProfileReading
{
    QDate dateOfBirth;
    int height = 0;
    int weight = 0;
    int gender = 0;
    int language = 0;
    // An empty message reads as units 1, because unset unit types count as imperial.
    int units = 1;
    std::vector<int> zones;
    // Sunday is what an unset or unknown first day reads as.
    TarrowDayOfWeek weekStart = TarrowDayOfWeek::Sunday();
};

struct ReadCase
{
    const char* name;
    std::function<void(SettingsV1&)> build;
    ProfileReading expected;
    bool damaged; // bytes that cannot parse follow the message
};

// Starts from the empty-message reading and applies only the fields a case changes.
ProfileReading with(std::function<void(ProfileReading&)> change)
{
    ProfileReading reading;
    change(reading);
    return reading;
}

// Distance and weight units are set separately, because the units code combines the two.
void setUnits(SettingsV1& m, sport::UnitType distance, sport::UnitType weight)
{
    m.mutable_system()->set_distanceinputtype(distance);
    m.mutable_system()->set_weightinputtype(weight);
}
} // namespace

TEST(SettingsProtoBuf, ReadsTheProfileOfSmallMessages)
{
    const ReadCase cases[] = {
        {"empty", [](SettingsV1&) {}, ProfileReading(), false},
        {"units metric", [](SettingsV1& m) { setUnits(m, sport::UNIT_TYPE_METRIC, sport::UNIT_TYPE_METRIC); },
         with([](ProfileReading& r) { r.units = 0; }), false},
        {"units imperial", [](SettingsV1& m) { setUnits(m, sport::UNIT_TYPE_IMPERIAL, sport::UNIT_TYPE_IMPERIAL); },
         with([](ProfileReading& r) { r.units = 1; }), false},
        {"units metric distance", [](SettingsV1& m) { setUnits(m, sport::UNIT_TYPE_METRIC, sport::UNIT_TYPE_IMPERIAL); },
         with([](ProfileReading& r) { r.units = 2; }), false},
        {"units metric weight", [](SettingsV1& m) { setUnits(m, sport::UNIT_TYPE_IMPERIAL, sport::UNIT_TYPE_METRIC); },
         with([](ProfileReading& r) { r.units = 3; }), false},
        {"units unknown count as imperial", [](SettingsV1& m) { setUnits(m, sport::UNIT_TYPE_UNKNOWN, sport::UNIT_TYPE_METRIC); },
         with([](ProfileReading& r) { r.units = 3; }), false},
        {"week starts monday", [](SettingsV1& m) { m.mutable_userprofile()->set_firstdayofweek(sport::DAY_OF_WEEK_MONDAY); },
         with([](ProfileReading& r) { r.weekStart = TarrowDayOfWeek::Monday(); }), false},
        {"week starts saturday", [](SettingsV1& m) { m.mutable_userprofile()->set_firstdayofweek(sport::DAY_OF_WEEK_SATURDAY); },
         with([](ProfileReading& r) { r.weekStart = TarrowDayOfWeek::Saturday(); }), false},
        {"week start unknown", [](SettingsV1& m) { m.mutable_userprofile()->set_firstdayofweek(sport::DAY_OF_WEEK_UNKNOWN); },
         ProfileReading(), false},
        {"zones in stored order",
         [](SettingsV1& m) {
             // Breaks are expected back in stored order, not sorted.
             for (int v : {150, 120, 130})
                 m.mutable_heartratezones()->add_interzonebreak(v);
         },
         with([](ProfileReading& r) { r.zones = {150, 120, 130}; }), false},
        {"female", [](SettingsV1& m) { m.mutable_userprofile()->set_gender(sport::GENDER_FEMALE); },
         with([](ProfileReading& r) { r.gender = 1; }), false},
        {"male", [](SettingsV1& m) { m.mutable_userprofile()->set_gender(sport::GENDER_MALE); }, ProfileReading(), false},
        {"gender unknown", [](SettingsV1& m) { m.mutable_userprofile()->set_gender(sport::GENDER_UNKNOWN); }, ProfileReading(), false},
        {"birth date",
         [](SettingsV1& m) {
             auto* d = m.mutable_userprofile()->mutable_dateofbirth();
             d->set_year(1984);
             d->set_month(sport::MONTH_OF_YEAR_FEBRUARY);
             d->set_day(29);
         },
         with([](ProfileReading& r) { r.dateOfBirth = QDate(1984, 2, 29); }), false},
        {"birth date without a day",
         [](SettingsV1& m) {
             // Without a day the birth date reads as an invalid QDate rather than a guessed day.
             auto* d = m.mutable_userprofile()->mutable_dateofbirth();
             d->set_year(1984);
             d->set_month(sport::MONTH_OF_YEAR_FEBRUARY);
         },
         ProfileReading(), false},
        {"body and language",
         [](SettingsV1& m) {
             m.mutable_userprofile()->set_heightinmm(1812);
             m.mutable_userprofile()->mutable_weighting()->set_value(70500);
             m.mutable_system()->set_language(protobuf::http::HttpTypes::LANGUAGE_CS_CZ);
         },
         with([](ProfileReading& r) {
             r.height = 1812;
             r.weight = 70500;
             // The language is read as the raw enum value.
             r.language = protobuf::http::HttpTypes::LANGUAGE_CS_CZ;
         }),
         false},
        {"damaged tail keeps what came before",
         [](SettingsV1& m) {
             // Fields before the unparsable tail are still expected to be read.
             m.mutable_userprofile()->set_heightinmm(1700);
             m.mutable_heartratezones()->add_interzonebreak(100);
             m.mutable_heartratezones()->add_interzonebreak(200);
         },
         with([](ProfileReading& r) {
             r.height = 1700;
             r.zones = {100, 200};
         }),
         true},
    };

    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SettingsV1 message;
        c.build(message);
        // Two trailing bytes that cannot parse as a field are appended only in the damaged case.
        const QByteArray bytes = bytesOf(message) + (c.damaged ? QByteArray("\xff\xff", 2) : QByteArray());
        SettingsProtoBuf storage(FitnessDeviceInfo{}, bytes);

        EXPECT_EQ(storage.getDateOfBirth(), c.expected.dateOfBirth);
        EXPECT_EQ(storage.getHeight(), c.expected.height);
        EXPECT_EQ(storage.getWeight(), c.expected.weight);
        EXPECT_EQ(storage.getGender(), c.expected.gender);
        EXPECT_EQ(storage.getLanguage(), c.expected.language);
        EXPECT_EQ(storage.getUnits(), c.expected.units);
        // Every case expects 1 here, whatever the message holds.
        EXPECT_EQ(storage.get24HourClock(), 1);
        EXPECT_EQ(storage.getHeartRateZones(), c.expected.zones);
        // Days are compared through their numeric form.
        EXPECT_EQ(TarrowDayOfWeek::ConvertToUint(storage.getWeekStartDay()),
                  TarrowDayOfWeek::ConvertToUint(c.expected.weekStart));
    }
}

TEST(SettingsProtoBuf, EmptyStorageReadsDefaultsAndSerialisesToNothing)
{
    SettingsProtoBuf storage(FitnessDeviceInfo{}, QByteArray());
    EXPECT_EQ(storage.getTimeOffsetFromUtc(), 0);
    EXPECT_EQ(storage.getFirstTimeUseCompleted(), 0);
    EXPECT_FALSE(storage.hasFirstTimeUseCompleted());
    EXPECT_EQ(storage.getHeartRateSensor(), 0);

    // Whatever the buffer held is overwritten.
    QByteArray out("stale bytes");
    // getContents overwrites the buffer, and an empty message serialises to zero bytes.
    storage.getContents(out);
    EXPECT_TRUE(out.isEmpty());
}

TEST(SettingsProtoBuf, WrittenProfileReparsesFromTheBytes)
{
    SettingsProtoBuf storage(FitnessDeviceInfo{}, QByteArray());
    storage.setDateOfBirth(QDate(1990, 12, 31));
    storage.setWeight(81000);
    storage.setHeight(1795);
    storage.setGender(true);
    // Units 2 means metric distance with imperial weight, as the reading cases above map it.
    storage.setUnits(2);
    storage.setHeartRateZones(tenZones());
    storage.setWeekStartDay(TarrowDayOfWeek::Monday());
    storage.set24HourClock(false);

    SettingsV1 written = parsed(contentsOf(storage));
    const auto& profile = written.userprofile();
    ASSERT_TRUE(profile.has_dateofbirth());
    EXPECT_TRUE(profile.dateofbirth().has_year() && profile.dateofbirth().has_month() && profile.dateofbirth().has_day());
    EXPECT_EQ(profile.dateofbirth().year(), 1990u);
    EXPECT_EQ(profile.dateofbirth().month(), sport::MONTH_OF_YEAR_DECEMBER);
    EXPECT_EQ(profile.dateofbirth().day(), 31u);
    ASSERT_TRUE(profile.has_weighting());
    EXPECT_EQ(profile.weighting().value(), 81000);
    // The weight record is written with its value only, without either time stamp field.
    EXPECT_FALSE(profile.weighting().has_lastmodifiedutc());
    EXPECT_FALSE(profile.weighting().has_watchoffsetseconds());
    EXPECT_EQ(profile.heightinmm(), 1795);
    EXPECT_EQ(profile.gender(), sport::GENDER_FEMALE);
    EXPECT_EQ(profile.firstdayofweek(), sport::DAY_OF_WEEK_MONDAY);
    EXPECT_EQ(written.system().distanceinputtype(), sport::UNIT_TYPE_METRIC);
    EXPECT_EQ(written.system().weightinputtype(), sport::UNIT_TYPE_IMPERIAL);
    EXPECT_EQ(std::vector<int>(written.heartratezones().interzonebreak().begin(), written.heartratezones().interzonebreak().end()),
              tenZones());
    // The clock still reads 1 after set24HourClock(false).
    EXPECT_EQ(storage.get24HourClock(), 1);

    // Writing again replaces the records, even when the watch had stamped them.
    SettingsV1 stamped = written;
    stamped.mutable_userprofile()->mutable_weighting()->set_lastmodifiedutc(1700000000);
    stamped.mutable_heartratezones()->set_lastmodifiedutc(1700000000);
    SettingsProtoBuf again(FitnessDeviceInfo{}, bytesOf(stamped));
    again.setDateOfBirth(QDate(2001, 1, 2));
    again.setWeight(64000);
    again.setGender(false);
    // 5 lies outside codes 0 to 3; it reads back as 1 and is written as imperial distance.
    again.setUnits(5);
    // An empty zone list removes the zone record entirely.
    again.setHeartRateZones({});
    again.setWeekStartDay(TarrowDayOfWeek::Sunday());

    SettingsV1 rewritten = parsed(contentsOf(again));
    EXPECT_EQ(rewritten.userprofile().dateofbirth().year(), 2001u);
    EXPECT_EQ(rewritten.userprofile().dateofbirth().day(), 2u);
    EXPECT_EQ(rewritten.userprofile().weighting().value(), 64000);
    EXPECT_FALSE(rewritten.userprofile().weighting().has_lastmodifiedutc());
    EXPECT_EQ(rewritten.userprofile().gender(), sport::GENDER_MALE);
    EXPECT_EQ(again.getGender(), 0);
    EXPECT_EQ(again.getUnits(), 1);
    EXPECT_EQ(rewritten.system().distanceinputtype(), sport::UNIT_TYPE_IMPERIAL);
    EXPECT_FALSE(rewritten.has_heartratezones());
    EXPECT_EQ(rewritten.userprofile().firstdayofweek(), sport::DAY_OF_WEEK_SUNDAY);
    // Height was not set again, so the value loaded from the stamped message is kept.
    EXPECT_EQ(rewritten.userprofile().heightinmm(), 1795);
}

TEST(SettingsProtoBuf, KeyedValuesRoundTrip)
{
    SettingsProtoBuf storage(FitnessDeviceInfo{}, QByteArray());
    storage.setTimeOffsetFromUtc(-5 * 3600);
    storage.setFirstTimeUseCompleted(7);
    EXPECT_EQ(storage.getTimeOffsetFromUtc(), -5 * 3600);
    // Any nonzero first-time-use value is stored as true and reads back as 1.
    EXPECT_EQ(storage.getFirstTimeUseCompleted(), 1);
    EXPECT_TRUE(storage.hasFirstTimeUseCompleted());

    storage.setFirstTimeUseCompleted(0);
    EXPECT_EQ(storage.getFirstTimeUseCompleted(), 0);
    // After setting 0 the flag reads 0 but still counts as present, because the field is written
    // as false.
    EXPECT_TRUE(storage.hasFirstTimeUseCompleted());

    const SettingsV1 written = parsed(contentsOf(storage));
    EXPECT_EQ(written.system().secondsoffsetfromutc(), -5 * 3600);
    EXPECT_TRUE(written.system().has_firsttimeusecompleted());
    EXPECT_FALSE(written.system().firsttimeusecompleted());
}

TEST(SettingsProtoBuf, HeartRateSensorLivesInTheOneof)
{
    const struct
    {
        SettingsV1::InternalExternalHeartRateType stored;
        int choice;
    } reads[] = {
        {SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_UNKNOWN, 0},
        {SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_OFF, 0},
        {SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_EXTERNAL_ON, 1},
        {SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_INTERNAL_ON, 2},
        {SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_BOTH_ON, 0},
    };
    // Unknown, off and both-on all read as 0; only external-on and internal-on give 1 and 2.
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.stored);
        SettingsV1 message;
        message.mutable_sensors()->set_internalexternalheartrate(r.stored);
        EXPECT_EQ(SettingsProtoBuf(FitnessDeviceInfo{}, bytesOf(message)).getHeartRateSensor(), r.choice);
    }

    SettingsV1 external;
    external.mutable_sensors()->set_externalheartrate(SettingsV1::EXTERNAL_HEART_RATE_ON);
    SettingsProtoBuf storage(FitnessDeviceInfo{}, bytesOf(external));
    // A value in the other oneof branch reads as 0.
    EXPECT_EQ(storage.getHeartRateSensor(), 0);

    // 3 is no sensor choice, so the stored bytes stay exactly as loaded.
    storage.setHeartRateSensor(3);
    EXPECT_EQ(contentsOf(storage), bytesOf(external));

    const struct
    {
        unsigned int choice;
        SettingsV1::InternalExternalHeartRateType stored;
    } writes[] = {
        {1, SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_EXTERNAL_ON},
        {2, SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_INTERNAL_ON},
        {0, SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_OFF},
    };
    // Each valid choice switches the oneof to the combined field and clears the external branch.
    for (const auto& w : writes)
    {
        SCOPED_TRACE(w.choice);
        storage.setHeartRateSensor(w.choice);
        const SettingsV1 written = parsed(contentsOf(storage));
        ASSERT_EQ(written.sensors().heartrate_case(), SettingsV1::Sensors::kInternalExternalHeartRate);
        EXPECT_FALSE(written.sensors().has_externalheartrate());
        EXPECT_EQ(written.sensors().internalexternalheartrate(), w.stored);
        EXPECT_EQ(storage.getHeartRateSensor(), static_cast<int>(w.choice));
    }
}

TEST(SettingsProtoBuf, UsbConnectionIsRecordedOnce)
{
    SettingsProtoBuf storage(FitnessDeviceInfo{}, QByteArray());
    // The first call sets the flag and reports true; the second finds it already set.
    EXPECT_TRUE(storage.markConnectedViaUsb());
    EXPECT_FALSE(storage.markConnectedViaUsb());
    EXPECT_EQ(contentsOf(storage), QByteArray("\x12\x02\x18\x01", 4));

    // Present but false: set, yet nothing new was recorded.
    SettingsV1 never;
    never.mutable_system()->set_hasconnectedviausbatleastonce(false);
    SettingsProtoBuf watch(FitnessDeviceInfo{}, bytesOf(never));
    // The field exists but is false, so the call writes true yet returns false.
    EXPECT_FALSE(watch.markConnectedViaUsb());
    EXPECT_TRUE(parsed(contentsOf(watch)).system().hasconnectedviausbatleastonce());
}

TEST(SettingsProtoBuf, SyncReplacesOrMerges)
{
    SettingsV1 stored;
    stored.mutable_userprofile()->set_heightinmm(1650);
    stored.mutable_system()->set_secondsoffsetfromutc(3600);
    for (int v : tenZones())
        stored.mutable_heartratezones()->add_interzonebreak(v);

    SettingsV1 update;
    update.mutable_userprofile()->set_gender(sport::GENDER_FEMALE);
    update.mutable_system()->set_secondsoffsetfromutc(-1800);
    for (int v : {100, 140, 170})
        update.mutable_heartratezones()->add_interzonebreak(v);

    const struct
    {
        bool force;
        const char* logged;
        std::size_t zones;
        int height;
    } cases[] = {
        {false, "PATCH new settings", 13, 1650},
        {true, "FORCE new settings", 3, 0},
    };
    // Without force the update merges into the stored message: repeated zone breaks append (10 + 3
    // = 13) and height 1650 stays. With force the update replaces the message, leaving 3 breaks
    // and no height.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        SettingsProtoBuf storage(FitnessDeviceInfo{}, bytesOf(stored));
        LogCapture log;
        EXPECT_TRUE(storage.syncSettings(bytesOf(update), c.force));
        EXPECT_TRUE(log.contains("SettingsProtoBuf::syncSettings", c.logged));

        EXPECT_EQ(storage.getHeartRateZones().size(), c.zones);
        EXPECT_EQ(storage.getHeartRateZones().back(), 170);
        EXPECT_EQ(storage.getHeight(), c.height);
        // Both modes take the update's gender and offset.
        EXPECT_EQ(storage.getGender(), 1);
        EXPECT_EQ(storage.getTimeOffsetFromUtc(), -1800);
        EXPECT_EQ(parsed(contentsOf(storage)).userprofile().has_heightinmm(), !c.force);
    }

    // Empty settings patch nothing and replace everything.
    SettingsProtoBuf patched(FitnessDeviceInfo{}, bytesOf(stored));
    // An empty patch leaves the bytes unchanged, while an empty forced sync clears them.
    patched.syncSettings(QByteArray(), false);
    EXPECT_EQ(contentsOf(patched), bytesOf(stored));
    patched.syncSettings(QByteArray(), true);
    EXPECT_TRUE(contentsOf(patched).isEmpty());
}

TEST(SettingsProtoBuf, UnknownAndUntouchedFieldsSurviveTheRoundTrip)
{
    SettingsV1 watch;
    // The stored message carries a time stamp field, a field no setter covers, and unknown fields
    // at two levels.
    watch.mutable_userprofile()->set_heightinmm(1700);
    watch.mutable_userprofile()->set_heightinmm_ts(1690000000);
    watch.mutable_userprofile()->mutable_unknown_fields()->AddLengthDelimited(50, "newer profile field");
    watch.mutable_system()->set_hasconnectedbybtleatleastonce(true);
    watch.mutable_unknown_fields()->AddVarint(900, 5);

    SettingsProtoBuf storage(FitnessDeviceInfo{}, bytesOf(watch));
    storage.setHeight(1720);
    storage.setLanguage(protobuf::http::HttpTypes::LANGUAGE_EN_GB);

    SettingsV1 patch;
    patch.mutable_unknown_fields()->AddFixed32(901, 42);
    // A patch holding only an unknown field adds it after the stored one.
    storage.syncSettings(bytesOf(patch), false);

    const SettingsV1 written = parsed(contentsOf(storage));
    EXPECT_EQ(written.userprofile().heightinmm(), 1720);
    EXPECT_EQ(written.userprofile().heightinmm_ts(), 1690000000u);
    EXPECT_TRUE(written.system().hasconnectedbybtleatleastonce());
    ASSERT_EQ(written.userprofile().unknown_fields().field_count(), 1);
    EXPECT_EQ(written.userprofile().unknown_fields().field(0).number(), 50);
    EXPECT_EQ(written.userprofile().unknown_fields().field(0).length_delimited(), "newer profile field");
    // Unknown fields keep their order: the stored 900 first, then the patched 901.
    ASSERT_EQ(written.unknown_fields().field_count(), 2);
    EXPECT_EQ(written.unknown_fields().field(0).number(), 900);
    EXPECT_EQ(written.unknown_fields().field(0).varint(), 5u);
    EXPECT_EQ(written.unknown_fields().field(1).number(), 901);
    EXPECT_EQ(written.unknown_fields().field(1).fixed32(), 42u);
}

TEST(SettingsProtoBuf, LanguageOutsideTheEnumerationIsNotWritten)
{
    SettingsProtoBuf storage(FitnessDeviceInfo{}, QByteArray());
    LogCapture log;
    // -1 is not a language value, so nothing is stored and the output stays empty.
    storage.setLanguage(-1);
    EXPECT_TRUE(contentsOf(storage).isEmpty());

    storage.setLanguage(protobuf::http::HttpTypes::LANGUAGE_CS_CZ);
    // An out-of-range value leaves the earlier language in place.
    storage.setLanguage(100000);
    EXPECT_EQ(storage.getLanguage(), protobuf::http::HttpTypes::LANGUAGE_CS_CZ);
    EXPECT_EQ(parsed(contentsOf(storage)).system().language(), protobuf::http::HttpTypes::LANGUAGE_CS_CZ);
    // Two log lines are expected under setLanguage across these three calls.
    EXPECT_EQ(log.texts("SettingsProtoBuf::setLanguage").size(), 2);
}
