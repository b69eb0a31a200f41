#include "Outbound/Files/PWXCreator.h"

#include "Outbound/Files/CLocaleText.h"
#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <memory>
#include <vector>

namespace
{
const char* const PWX_NAMESPACE = "http://www.peaksware.com/PWX/1/0";
const char* const PWX_SCHEMA_LOCATION = "http://www.peaksware.com/PWX/1/0 http://www.peaksware.com/PWX/1/0/pwx.xsd";
const char* const XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";
const char* const XSD_NAMESPACE = "http://www.w3.org/2001/XMLSchema";

std::string defaultReal(double value) { return CLocaleText::general(value); }
std::string fixed7(double value) { return CLocaleText::fixed(value, 7); }
// The form of tinyxml2's double attributes, but always with a point.
std::string attributeReal(double value) { return CLocaleText::fixed(value, 6); }
std::string integer(long long value) { return CLocaleText::integer(value); }

const char* sportText(int sport)
{
    switch (sport)
    {
    case 0:
    case 7: return "Run";
    case 1:
    case 11: return "Bike";
    case 2:
    case 3: return "Swim";
    default: return "Other";
    }
}
}

PWXCreator::PWXCreator() = default;

PWXCreator::~PWXCreator() = default;

bool PWXCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // The model builds samples and laps on first request; that fills its caches but does not
    // change the activity.
    const Workout::WorkoutInfo& model = activity;

    tinyxml2::XMLDocument document;
    const DocumentScope scope(*this, document);

    document.InsertEndChild(document.NewDeclaration());

    tinyxml2::XMLElement* root = document.NewElement("pwx");
    root->SetAttribute("xmlns:xsi", XSI_NAMESPACE);
    root->SetAttribute("xmlns:xsd", XSD_NAMESPACE);
    root->SetAttribute("xsi:schemaLocation", PWX_SCHEMA_LOCATION);
    root->SetAttribute("version", "1.0");
    root->SetAttribute("creator", "Quelto");
    root->SetAttribute("xmlns", PWX_NAMESPACE);
    document.InsertEndChild(root);

    if (sportIndex == -1)
    {
        for (int i = 0; i < model.getSportCount(); ++i)
            writeSegment(root, i, model);
    }
    else
    {
        writeSegment(root, sportIndex, model);
    }

    XMLTextPrinter::printDocument(document, model, 360, out);
    return true;
}

void PWXCreator::writeSegment(tinyxml2::XMLElement* root, int sportIndex, const Workout::WorkoutInfo& activity)
{
    activity.checkSportIndex(sportIndex);
    const int utcOffset = activity.getUtcOffset();

    tinyxml2::XMLElement* workout = doc->NewElement("workout");
    root->InsertEndChild(workout);
    workout->InsertEndChild(makeTextNode("sportType", sportText(activity.getSport(sportIndex))));
    workout->InsertEndChild(makeParentNode(
        "device", makeTextNode("make", "Quelto"),
        makeTextNode("stopdetectionsetting", integer(activity.getSmoothingOptions().getWindow())),
        static_cast<tinyxml2::XMLNode*>(nullptr)));
    // Local time written with the "Z" of UTC, as the receiving programs expect.
    workout->InsertEndChild(makeTextNode("time", activity.getLocalStartTime(sportIndex).toIsoString(false)));
    tinyxml2::XMLElement* workoutSummary = makeNode("summarydata", makeTextNode("beginning", "0"));
    workout->InsertEndChild(workoutSummary);

    std::vector<Workout::Lap> laps;
    collectLaps(sportIndex, laps, activity, false, false);
    std::vector<tinyxml2::XMLElement*> lapSummaries;
    std::int64_t previousActive = 0;
    for (std::size_t k = 0; k < laps.size(); ++k)
    {
        tinyxml2::XMLElement* summary =
            makeParentNode("summarydata", makeTextNode("beginning", integer(previousActive)),
                           makeTextNode("duration", integer(laps[k].activeTime - previousActive)),
                           static_cast<tinyxml2::XMLNode*>(nullptr));
        workout->InsertEndChild(makeParentNode("segment", makeTextNode("name", "Lap " + integer(k + 1)), summary,
                                               static_cast<tinyxml2::XMLNode*>(nullptr)));
        lapSummaries.push_back(summary);
        previousActive = laps[k].activeTime;
    }

    const std::int64_t start = activity.getStartTime(sportIndex).getSeconds();
    auto lapTracker = std::make_unique<SummaryTracker>();
    SummaryTracker workoutTracker;
    std::size_t lapNumber = 0;
    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    for (const Workout::Sample& sample : samples)
    {
        lapTracker->update(sample);
        workoutTracker.update(sample);

        const std::int64_t seconds = sample.time.getSeconds();
        tinyxml2::XMLElement* node = makeNode("sample", makeTextNode("timeoffset", integer(seconds - start)));
        if (sample.heartRate != 0)
            node->InsertEndChild(makeTextNode("hr", integer(sample.heartRate)));
        if (sample.speedValid)
            node->InsertEndChild(makeTextNode("spd", defaultReal(sample.speed)));
        if (sample.cadenceValid)
            node->InsertEndChild(makeTextNode("cad", defaultReal(sample.cadence)));
        if (sample.distance != 0.0f)
            node->InsertEndChild(makeTextNode("dist", defaultReal(sample.distance)));
        if (sample.position.isValid())
        {
            node->InsertEndChild(makeTextNode("lat", fixed7(sample.position.getLatitude())));
            node->InsertEndChild(makeTextNode("lon", fixed7(sample.position.getLongitude())));
            node->InsertEndChild(makeTextNode("alt", defaultReal(sample.position.getElevation())));
        }
        Util::DateTime local(seconds);
        local.addSeconds(utcOffset);
        node->InsertEndChild(makeTextNode("time", CLocaleText::isoTime(local, false)));
        workout->InsertEndChild(node);

        if (lapNumber < laps.size() && seconds - start >= laps[lapNumber].elapsedTime)
        {
            makeSummaryData(lapSummaries[lapNumber], *lapTracker);
            lapTracker = std::make_unique<SummaryTracker>(lapTracker.get());
            ++lapNumber;
        }
    }

    const std::int64_t duration = samples.empty() ? 0 : samples.back().time.getSeconds() - start;
    workoutSummary->InsertEndChild(makeTextNode("duration", integer(duration)));
    makeSummaryData(workoutSummary, workoutTracker);
}

void PWXCreator::makeSummaryData(tinyxml2::XMLElement* summary, const SummaryTracker& tracker)
{
    if (tracker.hasHeartRate())
        summary->InsertEndChild(
            makeMinMaxAvg("hr", tracker.getMinHeartRate(), tracker.getMaxHeartRate(), tracker.getAverageHeartRate()));
    if (tracker.hasSpeed())
        summary->InsertEndChild(
            makeMinMaxAvg("spd", tracker.getMinSpeed(), tracker.getMaxSpeed(), tracker.getAverageSpeed()));
    if (tracker.hasCadence())
        summary->InsertEndChild(
            makeMinMaxAvg("cad", tracker.getMinCadence(), tracker.getMaxCadence(), tracker.getAverageCadence()));
    if (tracker.hasElevation())
    {
        summary->InsertEndChild(makeTextNode("climbingelevation", integer(tracker.getAscent())));
        summary->InsertEndChild(makeTextNode("descendingelevation", integer(tracker.getDescent())));
    }
}

tinyxml2::XMLElement* PWXCreator::makeMinMaxAvg(const std::string& name, double min, double max, double avg)
{
    tinyxml2::XMLElement* element = doc->NewElement(name.c_str());
    element->SetAttribute("max", attributeReal(max).c_str());
    element->SetAttribute("min", attributeReal(min).c_str());
    element->SetAttribute("avg", attributeReal(avg).c_str());
    return element;
}
