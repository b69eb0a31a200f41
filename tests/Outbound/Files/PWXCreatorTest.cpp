#include "XmlTextTestSupport.h"

#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using OutboundTest::childNames;
using OutboundTest::fullMatch;
using OutboundTest::textOf;
using OutboundTest::trimmedLines;
using namespace ActivityTest;

const char* const ROOT_LINE =
    "<pwx xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xsi:schemaLocation=\"http://www.peaksware.com/PWX/1/0 http://www.peaksware.com/PWX/1/0/pwx.xsd\" "
    "version=\"1.0\" creator=\"Quelto\" xmlns=\"http://www.peaksware.com/PWX/1/0\">";

std::string sixDecimals(double value) { return QString::number(value, 'f', 6).toStdString(); }

// The attribute line of a summary element: max, min and avg in that order, six decimals each.
std::string minMaxAvgLine(const char* name, double min, double max, double avg)
{
    return std::string("<") + name + " max=\"" + sixDecimals(max) + "\" min=\"" + sixDecimals(min) + "\" avg=\""
           + sixDecimals(avg) + "\"/>";
}

class PWXCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        run.start(RUNNING).move(30).lap().move(20).pause(30).move(20).end();
    }

    std::string write(int sportIndex = 0)
    {
        PWXCreator creator;
        std::string out = "stale";
        EXPECT_TRUE(creator.create(out, sportIndex, parsed.info()));
        return out;
    }

    ActivityScenario run;
    ParsedActivity parsed;
    const std::uint32_t start = ScenarioSettings().startUtc;
};

TEST_F(PWXCreatorTest, HeadAndWorkoutLines)
{
    parsed.parse(run.bytes());
    const std::vector<std::string> lines = trimmedLines(write());
    const std::vector<std::string> head = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        ROOT_LINE,
        "<workout>",
        "<sportType>Run</sportType>",
        "<device>",
        "<make>Quelto</make>",
        "<stopdetectionsetting>10</stopdetectionsetting>",
        "</device>",
        // Local start time (UTC + 2 h), written with a "Z".
        "<time>2014-05-13T18:53:20Z</time>",
        "<summarydata>",
        "<beginning>0</beginning>",
    };
    ASSERT_GE(lines.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(head[i], lines[i]) << i;
}

// The workout's and the recorded lap's summaries, and one sample per second in local time.
TEST_F(PWXCreatorTest, SummariesSegmentsAndSamples)
{
    Workout::WorkoutInfo& info = parsed.parse(run.bytes());
    const std::vector<Workout::Sample> samples = info.getSamples(0);
    ASSERT_FALSE(samples.empty());
    const std::string text = write();
    const std::vector<std::string> lines = trimmedLines(text);

    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS, document.Parse(text.c_str()));
    const tinyxml2::XMLElement* workout = document.RootElement()->FirstChildElement("workout");
    ASSERT_NE(nullptr, workout);
    std::vector<std::string> expectedChildren = {"sportType", "device", "time", "summarydata", "segment"};
    expectedChildren.insert(expectedChildren.end(), samples.size(), "sample");
    EXPECT_EQ(expectedChildren, childNames(workout));

    // Whole-workout heart-rate figures, from the samples.
    int low = 1000, high = 0, sum = 0;
    for (const Workout::Sample& s : samples)
    {
        low = std::min(low, s.heartRate);
        high = std::max(high, s.heartRate);
        sum += s.heartRate;
    }
    const double average = static_cast<float>(sum) / static_cast<float>(samples.size());

    const tinyxml2::XMLElement* summary = workout->FirstChildElement("summarydata");
    const std::vector<std::string> summaryNames = childNames(summary);
    ASSERT_GE(summaryNames.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"beginning", "duration", "hr", "spd"}),
              std::vector<std::string>(summaryNames.begin(), summaryNames.begin() + 4));
    EXPECT_EQ(std::to_string(samples.back().time.getSeconds() - start), textOf(summary, "duration"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), minMaxAvgLine("hr", low, high, average)));
    for (const std::string& line : lines)
    {
        if (line.rfind("<spd max=", 0) == 0 || line.rfind("<hr max=", 0) == 0 || line.rfind("<cad max=", 0) == 0)
        {
            EXPECT_TRUE(fullMatch(line, QStringLiteral(R"(<\w+ max="\d+\.\d{6}" min="\d+\.\d{6}" avg="\d+\.\d{6}"/>)")))
                << line;
        }
    }

    const tinyxml2::XMLElement* segment = workout->FirstChildElement("segment");
    EXPECT_EQ("Lap 1", textOf(segment, "name"));
    const tinyxml2::XMLElement* lapSummary = segment->FirstChildElement("summarydata");
    EXPECT_EQ("0", textOf(lapSummary, "beginning"));
    EXPECT_EQ("30", textOf(lapSummary, "duration"));
    EXPECT_NE(nullptr, lapSummary->FirstChildElement("hr")) << "the lap's summary is filled when it closes";

    const tinyxml2::XMLElement* node = workout->FirstChildElement("sample");
    for (std::size_t i = 0; i < samples.size(); ++i, node = node->NextSiblingElement("sample"))
    {
        SCOPED_TRACE(i);
        const Workout::Sample& s = samples[i];
        ASSERT_NE(nullptr, node);
        std::vector<std::string> names = {"timeoffset", "hr", "spd"};
        if (s.cadenceValid)
            names.push_back("cad");
        names.insert(names.end(), {"dist", "lat", "lon", "alt", "time"});
        EXPECT_EQ(names, childNames(node));
        EXPECT_EQ(std::to_string(s.time.getSeconds() - start), textOf(node, "timeoffset"));
        EXPECT_EQ(std::to_string(s.heartRate), textOf(node, "hr"));
        EXPECT_EQ(QString::number(s.position.getLatitude(), 'f', 7).toStdString(), textOf(node, "lat"));
        EXPECT_EQ(QString::number(s.position.getLongitude(), 'f', 7).toStdString(), textOf(node, "lon"));
        EXPECT_EQ(Util::DateTime(s.time.getSeconds() + 7200).toIsoString(false), textOf(node, "time"));
    }
    // 16:53:20 UTC at +2 h.
    EXPECT_EQ("2014-05-13T18:53:20Z", textOf(workout->FirstChildElement("sample"), "time"));
}

TEST_F(PWXCreatorTest, MultisportAndMissingSegments)
{
    ActivityScenario race;
    Effort bike;
    bike.speed = 8.0;
    bike.cadence = 90;
    race.start(RUNNING).move(20).start(CYCLING).move(20, bike).end();
    parsed.parse(race.bytes());

    const struct
    {
        int index;
        std::vector<std::string> sports;
    } cases[] = {{-1, {"Run", "Bike"}}, {0, {"Run"}}, {1, {"Bike"}}};
    for (const auto& c : cases)
    {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(tinyxml2::XML_SUCCESS, document.Parse(write(c.index).c_str()));
        std::vector<std::string> sports;
        for (const tinyxml2::XMLElement* w = document.RootElement()->FirstChildElement("workout"); w;
             w = w->NextSiblingElement("workout"))
            sports.push_back(textOf(w, "sportType"));
        EXPECT_EQ(c.sports, sports) << c.index;
    }

    PWXCreator creator;
    std::string out;
    EXPECT_THROW(creator.create(out, 2, parsed.info()), std::out_of_range);
    const std::vector<unsigned char> bytes = race.bytes();
    Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_THROW(creator.create(out, 0, unparsed), std::out_of_range);
}
}
