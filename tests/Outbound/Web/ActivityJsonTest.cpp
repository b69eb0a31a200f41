// The workout document of the maker's service and MapMyFitness, read back with jsoncpp.
#include "JsonTestSupport.h"

#include "Outbound/Web/MMFCreator.h"
#include "Zonekeeper/TimeZones.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <json/json.h>

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
using OutboundTest::parseJson;
using namespace ActivityTest;

// Every number written after "<name>": in the text.
std::vector<std::string> numbersAfter(const std::string& text, const std::string& name)
{
    std::vector<std::string> found;
    // The capture runs from the first digit or minus sign to the next comma, brace or bracket, so
    // it is the number's text as written, e.g. "lat":52.512345, yields 52.512345.
    const std::regex pattern("\"" + name + "\":(-?[0-9][^,}\\]]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// The values of one time series (t, value) as written; series entries are [t,value] pairs.
std::vector<std::string> seriesTexts(const std::string& text, const std::string& series)
{
    std::vector<std::string> found;
    // Only the first occurrence of the series name is used; an absent series gives an empty list,
    // which callers assert against.
    const std::size_t at = text.find("\"" + series + "\":[");
    if (at == std::string::npos)
        return found;
    // The first "]]" after the name closes both the last [t,value] pair and the series array.
    const std::size_t end = text.find("]]", at);
    // Only pairs whose second element is a plain number match, so entries holding objects, such as
    // positions, are skipped; group 2 is the value text.
    const std::regex pair("\\[(-?[0-9]+),(-?[0-9][0-9.]*)\\]");
    const std::string part = text.substr(at, end + 2 - at);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), pair); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[2].str());
    return found;
}

int decimals(const std::string& number)
{
    const std::size_t point = number.find('.');
    // Counts digits after the point, e.g. "3.25" gives 2; a number without a point gives -1, which
    // fails the at-least-one-decimal checks.
    return point == std::string::npos ? -1 : static_cast<int>(number.size() - point - 1);
}

Workout::Packet intervalEnd(std::uint32_t value)
{
    // An interval stage end record for stage 1 carrying the given value; the interval test records
    // several of these to mark its stage boundaries.
    Workout::Packet packet = ActivityFileWriter::packet(Workout::Tag::INTERVAL_STAGE_END);
    packet.intervalStageEnd.stage = 1;
    packet.intervalStageEnd.value = value;
    return packet;
}

class ActivityJson : public ::testing::Test
{
protected:
    Workout::WorkoutInfo& parse(const ActivityScenario& scenario) { return mParsed.parse(scenario.bytes()); }

    std::string document(bool extension, int sportIndex = 0)
    {
        // A new creator for each call, so no state from an earlier document carries over.
        MMFCreator creator("Ann's watch");
        creator.setExtensionData(extension);
        // The text starts non-empty, so a create that appended instead of replacing would leave
        // text that does not parse as JSON.
        std::string text = "left over";
        EXPECT_TRUE(creator.create(text, mParsed.info(), sportIndex));
        return text;
    }

    Json::Value extensionOf(const Json::Value& root)
    {
        // The extension is a JSON document carried as a string member, so it is parsed a second
        // time.
        EXPECT_TRUE(root["extension_data"].isString());
        return parseJson(root["extension_data"].asString());
    }

    ParsedActivity mParsed;
};

// 60 s, a lap, 30 s, a pause of 20 s, 30 s, end: 120 active seconds at 3 m/s.
class ActivityJsonOfARun : public ActivityJson
{
protected:
    void SetUp() override
    {
        // Training type 7 with value 60 comes out as lap mode 1 and lap value 60.0 in the
        // extension settings; the lap after 60 s gives lap times 0 and 60.
        run.training(7, 60.0f, 0.0f).start(RUNNING).move(60).lap().move(30).pause(20).move(30).end();
        parse(run);
        text = document(true);
        root = parseJson(text);
    }

    ActivityScenario run;
    std::string text;
    Json::Value root;
};
}

TEST_F(ActivityJsonOfARun, HeadMembersNameTheSportAndTheZone)
{
    EXPECT_EQ(root["start_datetime"].asString(), "2014-05-13T16:53:20.000Z");
    EXPECT_EQ(root["privacy"].asString(), "/v7.0/privacy_option/0/");
    EXPECT_EQ(root["activity_type"].asString(), "/v7.0/activity_type/16/");
    EXPECT_EQ(root["name"].asString(), "Quelto Stridely - RUNNING");
    EXPECT_EQ(root["start_locale_timezone"].asString(), "Europe/Athens");
    // The compact writer puts the whole document on one line and ends it with a newline, so the
    // only newline is the last character.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "compact writer";
}

TEST_F(ActivityJsonOfARun, TimeSeriesFollowTheSamplesWithPerPathPrecision)
{
    const Json::Value& series = root["time_series"];
    const std::vector<Workout::Sample>& samples = mParsed.info().getSamples(0);
    ASSERT_FALSE(samples.empty());

    // The first sample is at the start; the sample of t = 0 has travelled nothing yet.
    ASSERT_TRUE(series["position"].isArray());
    // Series times are seconds from the start of the segment, so the first entry is at 0.
    EXPECT_EQ(series["position"][0u][0u].asInt64(), 0);
    EXPECT_TRUE(series["position"][0u][1u].isObject());
    EXPECT_NEAR(series["position"][0u][1u]["lat"].asDouble(), 52.5, 0.001);
    EXPECT_NEAR(series["position"][0u][1u]["lng"].asDouble(), 13.4, 0.001);
    EXPECT_EQ(series["heartrate"].size(), samples.size());
    EXPECT_TRUE(series["heartrate"][0u][1u].isIntegral());
    EXPECT_EQ(series["steps"].size(), samples.size());
    // No cadence series is written for this running scenario.
    EXPECT_FALSE(series.isMember("cadence"));

    // Each entry is [t, value]; the last distance is the run's length to two places.
    const Json::Value& distance = series["distance"];
    ASSERT_GT(distance.size(), 0u);
    const Json::Value& last = distance[distance.size() - 1];
    // The last distance entry's time is the last sample's clock minus the segment start, in whole
    // seconds.
    EXPECT_EQ(last[0u].asInt64(), samples.back().time.getSeconds() - 1400000000);
    EXPECT_NEAR(last[1u].asDouble(), samples.back().distance, 0.005);
    // Zero distances are left out, so the distance series may be shorter than the samples while
    // heart rate and steps have one entry per sample.
    for (const Json::Value& entry : distance)
        EXPECT_NE(entry[1u].asDouble(), 0.0);

    const struct
    {
        const char* series;
        int maxDecimals;
    } paths[] = {{"distance", 2}, {"speed", 3}};
    for (const auto& path : paths)
    {
        SCOPED_TRACE(path.series);
        // Works on the serialized text, not on parsed values, because precision is a matter of how
        // the writer formats numbers.
        const std::vector<std::string> values = seriesTexts(text, path.series);
        ASSERT_FALSE(values.empty());
        for (const std::string& value : values)
        {
            EXPECT_GE(decimals(value), 1) << value;
            EXPECT_LE(decimals(value), path.maxDecimals) << value;
        }
    }
    // Latitude and longitude are capped at 6 places; requiring some value with exactly 6 shows
    // they are rounded to 6 and not to fewer.
    int sixPlaces = 0;
    for (const char* name : {"lat", "lng"})
        for (const std::string& value : numbersAfter(text, name))
        {
            EXPECT_LE(decimals(value), 6) << value;
            sixPlaces += decimals(value) == 6 ? 1 : 0;
        }
    EXPECT_GT(sixPlaces, 0);
    // Elevations have at most 2 places and, unlike distance and speed, may be written without a
    // point.
    for (const std::string& value : numbersAfter(text, "elevation"))
        EXPECT_LE(decimals(value), 2) << value;
}

TEST_F(ActivityJsonOfARun, PauseIsATimerStopAndCountsInElapsedTimeOnly)
{
    const Json::Value& stops = root["time_series"]["timer_stop"];
    ASSERT_EQ(stops.size(), 1u);
    // The scenario pauses for 20 s after 60 + 30 moving seconds, so one extra second is allowed
    // for both the length of the stop and the time it is recorded at.
    const std::int64_t stopped = stops[0u][1u].asInt64();
    EXPECT_GE(stopped, 20);
    EXPECT_LE(stopped, 21);
    EXPECT_GE(stops[0u][0u].asInt64(), 89);
    EXPECT_LE(stops[0u][0u].asInt64(), 90);

    const Json::Value& aggregates = root["aggregates"];
    EXPECT_EQ(aggregates["active_time_total"].asInt64(), 120);
    // Elapsed time is active time plus the stopped time, so the pause counts only there.
    EXPECT_EQ(aggregates["elapsed_time_total"].asInt64(), 120 + stopped);
    EXPECT_DOUBLE_EQ(aggregates["distance_total"].asDouble(), 360.0);
    EXPECT_DOUBLE_EQ(aggregates["speed_avg"].asDouble(), 3.0);
    // The expected energy is computed wholly in float and widened to double only at the end, so
    // the comparison is exact.
    EXPECT_EQ(aggregates["metabolic_energy_total"].asDouble(),
              static_cast<double>(static_cast<float>(run.calories()) * 1000.0f / 0.23900572955608368f));
    EXPECT_TRUE(aggregates["heartrate_avg"].isIntegral());
    // The scenario's heart rate stays within 138 to 142 over the run.
    EXPECT_GE(aggregates["heartrate_min"].asInt(), 138);
    EXPECT_LE(aggregates["heartrate_max"].asInt(), 142);
    EXPECT_GT(aggregates["steps_total"].asInt(), 300);
}

TEST_F(ActivityJsonOfARun, ExtensionDataCarriesWatchSettingsLapsAndStateChanges)
{
    const Json::Value extension = extensionOf(root);

    const Json::Value& watch = extension["watch"];
    EXPECT_EQ(watch["productId"].asInt(), 1001);
    EXPECT_EQ(watch["serialNumber"].asString(), "");
    EXPECT_EQ(watch["name"].asString(), "Ann's watch");
    EXPECT_EQ(watch["softwareVersion"].asString(), "1.8.42");
    EXPECT_EQ(watch["activityFileFormatVersion"].asInt(), 8);
    EXPECT_TRUE(watch["time"]["offset"].isIntegral());

    EXPECT_EQ(extension["gps"]["softwareVersion"].asString(), "GPS TEST 1.0");
    EXPECT_TRUE(extension["gps"]["ephemeris"].isMember("sgeeAge"));
    // The ephemeris age is written, a TTFF member is not.
    EXPECT_FALSE(extension["gps"].isMember("TTFF"));

    EXPECT_EQ(extension["settings"]["laps"]["mode"].asInt(), 1);
    EXPECT_EQ(extension["settings"]["laps"]["value"].asDouble(), 60.0);
    EXPECT_FALSE(extension["settings"].isMember("training"));

    const Json::Value& activity = extension["activity"];
    EXPECT_EQ(activity["typeId"].asInt(), 0);
    EXPECT_EQ(activity["distance"].asInt(), 360);
    EXPECT_EQ(activity["duration"].asInt(), 120);
    EXPECT_EQ(activity["calories"].asInt(), run.calories());
    EXPECT_EQ(activity["lapCount"].asInt(), 1);
    // Lap times hold the start of each lap, 0 and 60 for the one lap marked after 60 s, so their
    // count is the lap count plus one.
    ASSERT_EQ(activity["lapTimes"].size(), 2u);
    EXPECT_EQ(activity["lapTimes"][0u].asInt(), 0);
    EXPECT_EQ(activity["lapTimes"][1u].asInt(), 60);
    EXPECT_GT(activity["stepLength"].asDouble(), 0.5);

    // start, pause, resume, end
    const Json::Value& changes = activity["stateChanges"];
    ASSERT_EQ(changes.size(), 4u);
    // td counts watch seconds including the pause: start at 0, pause at 90 after 60 + 30 s of
    // movement, resume 20 s later at 110, end at 140 after 30 more; change types 1, 2, 1, 3 follow
    // that order.
    const int expectedState[] = {1, 2, 1, 3};
    const int expectedTd[] = {0, 90, 110, 140};
    for (Json::ArrayIndex k = 0; k < changes.size(); ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(changes[k]["td"].asInt(), expectedTd[k]);
        EXPECT_EQ(changes[k]["changeTypeId"].asInt(), expectedState[k]);
        EXPECT_EQ(changes[k]["autoChangeFlag"].asInt(), 0);
        EXPECT_EQ(changes[k]["activityTypeId"].asInt(), 0);
    }
    EXPECT_EQ(activity["lengths"].size(), 0u);

    const Json::Value& race = extension["race"];
    EXPECT_EQ(race["race_id"].asInt(), 0);
    // With no race recorded the race block is still written, its 16-byte id as 32 hex zeros.
    EXPECT_EQ(race["activity_id_bytes"].asString(), std::string(32, '0'));
    EXPECT_EQ(race["target_duration"].asInt(), 0);
    EXPECT_EQ(race["target_distance"].asInt(), 0);
    EXPECT_EQ(race["actual_duration"].asInt(), 0);
    EXPECT_EQ(race["description"].asString(), "");
}

TEST_F(ActivityJsonOfARun, OnlyTheMakersServiceGetsExtensionDataAndTheNameStays)
{
    // No setExtensionData call, so no extension data; two calls on one creator give identical
    // text, showing the first left no state behind.
    MMFCreator creator("w");
    std::string first;
    std::string second;
    ASSERT_TRUE(creator.create(first, mParsed.info(), 0));
    ASSERT_TRUE(creator.create(second, mParsed.info(), 0));
    EXPECT_EQ(first, second);
    EXPECT_FALSE(parseJson(first).isMember("extension_data"));
    EXPECT_EQ(parseJson(second)["name"].asString(), "Quelto Stridely - RUNNING");
    // This run has a single sport, so index 1 does not exist and create throws out_of_range
    // instead of returning false.
    EXPECT_THROW(creator.create(first, mParsed.info(), 1), std::out_of_range);
}

TEST_F(ActivityJsonOfARun, NumbersAreCUnderACommaDecimalLocale)
{
    // The C locale name is copied into a string, because the text setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string runtime = std::setlocale(LC_ALL, nullptr);
    const QLocale qtLocale;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[16];
    // The probe shows whether the C runtime really formats with a comma under the switched locale;
    // without that the comparison below would prove nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string german = document(true);
    // Both locales are put back before any assertion, so a failing check cannot leave later tests
    // formatting with commas.
    QLocale::setDefault(qtLocale);
    std::setlocale(LC_ALL, runtime.c_str());

    ASSERT_STREQ(probe, "1,5") << "the locale would not show a fault";
    // The document made under the German locales must equal, byte for byte, the one made in SetUp.
    EXPECT_EQ(german, text);
    // The inner document is written by the same writer.
    EXPECT_EQ(parseJson(german)["extension_data"], root["extension_data"]);
}

TEST_F(ActivityJson, WithoutASummaryOnlyTheTrackerSpeaks)
{
    ActivityScenario run;
    // Only 30 s and no end, so no workout summary is written: summary-based aggregates are absent
    // and the rest come from the tracker.
    run.start(CYCLING).move(30, Effort{6.0, 120, 80, 0.3, true});
    parse(run);
    const Json::Value root = parseJson(document(true));

    const Json::Value& aggregates = root["aggregates"];
    for (const char* absent : {"distance_total", "active_time_total", "elapsed_time_total", "metabolic_energy_total"})
        EXPECT_FALSE(aggregates.isMember(absent)) << absent;
    EXPECT_TRUE(aggregates["speed_avg"].isDouble());
    EXPECT_TRUE(aggregates["cadence_avg"].isIntegral());
    EXPECT_TRUE(aggregates["cadence_max"].isDouble());
    EXPECT_EQ(root["activity_type"].asString(), "/v7.0/activity_type/11/");

    const Json::Value extension = extensionOf(root);
    std::vector<std::string> members = extension["activity"].getMemberNames();
    // getMemberNames gives names in sorted order, so this is the full set of activity members when
    // there is no summary.
    EXPECT_EQ(members, (std::vector<std::string>{"lengths", "stateChanges", "typeId"}));
}

TEST_F(ActivityJson, SwimLengthsCountTheirOwnStrokes)
{
    ActivityScenario swim;
    // Three lengths of 30 s with 18 strokes each, in a 25 m pool.
    swim.poolSize(25).start(SWIMMING).swim(3, 30, 18).end();
    parse(swim);
    const Json::Value root = parseJson(document(true));
    EXPECT_EQ(root["activity_type"].asString(), "/v7.0/activity_type/20/");

    const Json::Value extension = extensionOf(root);
    EXPECT_EQ(extension["settings"]["poolSize"].asInt(), 25);
    const Json::Value& lengths = extension["activity"]["lengths"];
    ASSERT_EQ(lengths.size(), 3u);
    for (const Json::Value& length : lengths)
    {
        // From the first to the last record of the length, one each second.
        EXPECT_EQ(length["elapsedTime"].asInt(), 29);
        EXPECT_EQ(length["strokeCycleCount"].asInt(), 18);
    }
}

TEST_F(ActivityJson, TrainingSettingsByType)
{
    struct Case
    {
        std::uint8_t type;
        const char* expected;  // the "settings" member as compact JSON
    };
    // Goal types use the first value, zone types take min from the first value and max from the
    // second, and type 2 writes nothing; expected texts are compared as parsed JSON, so member
    // order is free.
    const Case cases[] = {
        {0, R"({"training":{"goal":{"metric":"Distance","value":5000.0}}})"},
        {1, R"({"training":{"goal":{"metric":"Time","value":5000.0}}})"},
        {2, R"({})"},
        {4, R"({"training":{"zone":{"max":160.0,"metric":"Heart","min":5000.0}}})"},
        {6, R"({"training":{"race":{"mmfId":5000.0}}})"},
        {8, R"({"laps":{"mode":2,"value":5000.0}})"},
        {9, R"({"laps":{"mode":0}})"},
        {10, R"({"training":{"goal":{"metric":"StrokeRate"}}})"},
        {11, R"({"training":{"zone":{"max":160.0,"metric":"Speed","min":5000.0}}})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        ActivityScenario run;
        run.training(c.type, 5000.0f, 160.0f).start(RUNNING).move(5).end();
        parse(run);
        const Json::Value extension = extensionOf(parseJson(document(true)));
        EXPECT_EQ(extension["settings"], parseJson(c.expected));
    }
    // Names beyond the table, above it and below it, fall back to "Unknown".
    EXPECT_STREQ(trainingTypeName(12), "Intervals");
    EXPECT_STREQ(trainingTypeName(13), "Unknown");
    EXPECT_STREQ(trainingTypeName(-1), "Unknown");
}

TEST_F(ActivityJson, ActivityTypesBySport)
{
    // Pairs of sport number and expected activity type number; an unknown sport such as 99 gets
    // type 1.
    const std::pair<int, int> cases[] = {{0, 16}, {1, 11}, {2, 20}, {3, 20}, {4, 1}, {5, 1}, {7, 25},
                                         {8, 21}, {9, 12}, {10, 24}, {11, 19}, {99, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(activityTypeHref(c.first), "/v7.0/activity_type/" + std::to_string(c.second) + "/") << c.first;
}

TEST_F(ActivityJson, RaceIdIsLittleEndianAndTheBytesAreHex)
{
    ActivityScenario run;
    Workout::Packet race = ActivityFileWriter::packet(Workout::Tag::RACE_START);
    // The first four bytes read little-endian give 0x84030201, which is above the int32 range and
    // so comes out negative; the hex string keeps all 16 bytes, zeros included.
    const std::uint8_t id[16] = {0x01, 0x02, 0x03, 0x84, 0xab, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff};
    std::memcpy(race.raceStart.activityId, id, sizeof id);
    // The fractional target distance is truncated to 5000 in the output.
    race.raceStart.targetDistance = 5000.9f;
    race.raceStart.targetDuration = 1800;
    std::memcpy(race.raceStart.description, "Park run", 8);
    run.writer().record(race);
    run.start(RUNNING).move(10).end();
    parse(run);

    const Json::Value extension = extensionOf(parseJson(document(true)));
    const Json::Value& block = extension["race"];
    EXPECT_EQ(block["race_id"].asInt(), static_cast<std::int32_t>(0x84030201u));
    EXPECT_EQ(block["activity_id_bytes"].asString(), "01020384ab00000000000000000000ff");
    EXPECT_EQ(block["target_distance"].asInt(), 5000);
    EXPECT_EQ(block["target_duration"].asInt(), 1800);
    EXPECT_EQ(block["description"].asString(), "Park run");
}

// A manual pause, then an auto-pause with its auto-resume: the manual pause counts once.
TEST_F(ActivityJson, IntervalTimesCountEachPauseOnce)
{
    ActivityScenario run;
    run.training(12, 0.0f, 0.0f).start(RUNNING).move(60);
    // Interval ends at 60, 120 and 180 s of training: after 60 s, after 30 + 20 paused + 30 more,
    // and after a 5 s auto-pause and 60 more.
    run.writer().record(intervalEnd(60));
    run.move(30).pause(20).move(30);
    run.writer().record(intervalEnd(120));
    run.writer()
        .stateChange(AUTO_PAUSED, RUNNING, run.watchNow())
        .stateChange(AUTO_IN_WORKOUT, RUNNING, run.watchNow() + 5);
    run.move(60);
    run.writer().record(intervalEnd(180)).record(intervalEnd(1));
    run.end();
    parse(run);

    // 60 + 30 + 20 + 30 = 140 counts the manual pause once; 140 + 60 = 200 leaves out the 5 s
    // auto-pause.
    EXPECT_EQ(collectIntervalTimes(0, mParsed.info()), (std::vector<int>{0, 60, 140, 200}));

    const Json::Value extension = extensionOf(parseJson(document(true)));
    const Json::Value& activity = extension["activity"];
    EXPECT_EQ(activity["lapCount"].asInt(), 3);
    EXPECT_EQ(activity["lapTimes"], parseJson("[0,60,140,200]"));
    // Lap mode 3 and the "Intervals" goal both come from training type 12.
    EXPECT_EQ(extension["settings"]["laps"]["mode"].asInt(), 3);
    EXPECT_EQ(extension["settings"]["training"]["goal"]["metric"].asString(), "Intervals");
}

TEST_F(ActivityJson, ZoneNamesAndTheirFallBack)
{
    // Precondition: no zone name exists for an offset of 1800 s, so the document must fall back to
    // "GMT".
    ASSERT_EQ(TimeZones::getTimeZoneName(1800), "");

    ScenarioSettings settings;
    settings.utcOffset = 1800;
    ActivityScenario run(settings);
    run.start(RUNNING).move(5).end();
    parse(run);
    ASSERT_EQ(mParsed.info().getUtcOffset(), 1800);
    EXPECT_EQ(parseJson(document(false))["start_locale_timezone"].asString(), "GMT");
}

TEST_F(ActivityJson, EnergyIsSinglePrecisionJoules)
{
    ActivityScenario run;
    run.start(RUNNING).move(5);
    run.writer().workoutSummary(1000.0f, 0, 500);
    parse(run);
    const std::string text = document(false);
    // The text is searched rather than parsed, so the check covers how the writer formats the
    // number, with its single decimal, and not only its value.
    EXPECT_NE(text.find("\"metabolic_energy_total\":2092000.0"), std::string::npos) << text;
    // A summary of no time has no average of its own: the tracker's stays, and the text is JSON.
    const Json::Value aggregates = parseJson(text)["aggregates"];
    EXPECT_EQ(aggregates["active_time_total"].asInt(), 0);
    EXPECT_DOUBLE_EQ(aggregates["speed_avg"].asDouble(), 3.0);
}

TEST_F(ActivityJson, LaterSegmentOfAMultisportActivityStartsItsOwnClock)
{
    ActivityScenario race;
    race.start(CYCLING).move(30).start(RUNNING).move(20).end();
    parse(race);
    ASSERT_EQ(mParsed.info().getSportCount(), 2);

    const Json::Value root = parseJson(document(false, 1));
    // Segment 1 is the running part, so it gets the running type and its own start time, different
    // from segment 0's.
    EXPECT_EQ(root["activity_type"].asString(), "/v7.0/activity_type/16/");
    EXPECT_EQ(root["start_datetime"].asString(), mParsed.info().getStartTime(1).toIsoString(true));
    EXPECT_NE(root["start_datetime"], parseJson(document(false, 0))["start_datetime"]);
    const Json::Value& heartRates = root["time_series"]["heartrate"];
    ASSERT_GT(heartRates.size(), 0u);
    // Heart rate times restart at 0 for this segment, and at most 21 entries, 0 to 20, for 20 s of
    // running show no cycling samples are included.
    EXPECT_EQ(heartRates[0u][0u].asInt64(), 0);
    EXPECT_LE(heartRates.size(), 21u);
}
