/*
 * Prints an activity as a PWX document through an XMLOutput, either into a string or into a file.
 * print writes the root element with its namespaces and then one workout element per sport
 * segment, or only the requested one. For each segment, writeSegment walks the samples twice. The
 * first walk totals the whole workout and each lap in SummaryTracker objects, because the summary
 * elements come before the samples in the document. The second walk prints one sample element per
 * sample. Every number goes through the CLocaleText helpers, so decimals always use a point
 * whatever the process locale.
 */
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

// Sensor values and elevations use the shortest general form. fixed7 gives coordinates seven
// decimals, about a centimetre of latitude.
std::string defaultReal(double value) { return CLocaleText::general(value); }
std::string fixed7(double value) { return CLocaleText::fixed(value, 7); }
// The form of tinyxml2's double attributes, but always with a point.
std::string attributeReal(double value) { return CLocaleText::fixed(value, 6); }
std::string integer(long long value) { return CLocaleText::integer(value); }

// Several sport codes share one PWX name, and any code not listed falls to "Other".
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

// The result is always true. A failure in the activity model reaches the caller as an exception
// instead.
bool PWXCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // The model builds samples and laps on first request; that fills its caches but does not
    // change the activity.
    XMLOutput::toText(out, [&](XMLOutput& output) {
        print(output, sportIndex, activity);
    });
    return true;
}

bool PWXCreator::createFile(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // Unlike create, the result is whatever XMLOutput::toFile reports for opening, writing and
    // closing the file.
    return XMLOutput::toFile(path, [&](XMLOutput& output) {
        print(output, sportIndex, activity);
    });
}

void PWXCreator::print(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity)
{
    XMLTextPrinter& printer = output.printer();
    printer.declaration();
    printer.OpenElement("pwx");
    printer.PushAttribute("xmlns:xsi", XSI_NAMESPACE);
    printer.PushAttribute("xmlns:xsd", XSD_NAMESPACE);
    printer.PushAttribute("xsi:schemaLocation", PWX_SCHEMA_LOCATION);
    printer.PushAttribute("version", "1.0");
    printer.PushAttribute("creator", "Quelto");
    printer.PushAttribute("xmlns", PWX_NAMESPACE);
    // An index of -1 writes every segment in order, each as its own workout element under the one
    // root. Any other index goes to writeSegment, which checks it.
    if (sportIndex == -1)
    {
        for (int i = 0; i < activity.getSportCount(); ++i)
            writeSegment(output, i, activity);
    }
    else
    {
        writeSegment(output, sportIndex, activity);
    }
    printer.CloseElement();
}

void PWXCreator::writeSegment(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // Throws for an index with no segment before any element of this segment is printed. In the -1
    // case, earlier segments may already be in the output.
    activity.checkSportIndex(sportIndex);
    const int utcOffset = activity.getUtcOffset();
    XMLTextPrinter& printer = output.printer();

    // The summaries come before the samples: they are totalled first.
    std::vector<Workout::Lap> laps;
    collectLaps(sportIndex, laps, activity, false, false);
    const std::int64_t start = activity.getStartTime(sportIndex).getSeconds();
    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    std::vector<SummaryTracker> lapTotals;
    // The lap tracker is held through a pointer so that each lap's new tracker can be constructed
    // from the address of the one before it.
    auto lapTracker = std::make_unique<SummaryTracker>();
    SummaryTracker workoutTracker;
    bool lapHasSamples = false;
    for (const Workout::Sample& sample : samples)
    {
        lapTracker->update(sample);
        workoutTracker.update(sample);
        lapHasSamples = true;
        // A lap closes on the first sample at or past its elapsed time, and that sample counts
        // towards it. For example, with laps ending at 60 and 120 s and samples every 10 s,
        // samples 0 to 60 total lap 1 and samples 70 to 120 total lap 2.
        if (lapTotals.size() < laps.size() && sample.time.getSeconds() - start >= laps[lapTotals.size()].elapsedTime)
        {
            lapTotals.push_back(*lapTracker);
            lapTracker = std::make_unique<SummaryTracker>(lapTracker.get());
            lapHasSamples = false;
        }
    }
    // The watch closes its last lap a second after the last sample: that lap holds the samples
    // since the one before it.
    if (lapTotals.size() < laps.size() && lapHasSamples)
        lapTotals.push_back(*lapTracker);

    printer.OpenElement("workout");
    printer.textElement("sportType", sportText(activity.getSport(sportIndex)));
    printer.OpenElement("device");
    printer.textElement("make", "Quelto");
    printer.textElement("stopdetectionsetting", integer(activity.getSmoothingOptions().getWindow()));
    printer.CloseElement();
    // Local time written with the "Z" of UTC, as the receiving programs expect.
    printer.textElement("time", activity.getLocalStartTime(sportIndex).toIsoString(false));

    printer.OpenElement("summarydata");
    printer.textElement("beginning", "0");
    // The elapsed seconds from the segment start to the last sample, or 0 when there are no
    // samples.
    const std::int64_t duration = samples.empty() ? 0 : samples.back().time.getSeconds() - start;
    printer.textElement("duration", integer(duration));
    printSummaryData(printer, workoutTracker);
    printer.CloseElement();

    std::int64_t previousActive = 0;
    // Lap segments are laid out in active time, each beginning where the previous lap's activeTime
    // ended. For example, activeTime 300 then 610 gives lap 1 beginning 0 with duration 300, and
    // lap 2 beginning 300 with duration 310.
    for (std::size_t k = 0; k < laps.size(); ++k)
    {
        printer.OpenElement("segment");
        printer.textElement("name", "Lap " + integer(k + 1));
        printer.OpenElement("summarydata");
        printer.textElement("beginning", integer(previousActive));
        printer.textElement("duration", integer(laps[k].activeTime - previousActive));
        // A lap that no sample reached has no totals and prints only its name, beginning and
        // duration.
        if (k < lapTotals.size())
            printSummaryData(printer, lapTotals[k]);
        printer.CloseElement();
        printer.CloseElement();
        previousActive = laps[k].activeTime;
    }

    for (const Workout::Sample& sample : samples)
    {
        const std::int64_t seconds = sample.time.getSeconds();
        printer.OpenElement("sample");
        printer.textElement("timeoffset", integer(seconds - start));
        // A heart rate or distance of exactly zero counts as absent and is left out. Speed and
        // cadence have their own validity flags instead.
        if (sample.heartRate != 0)
            printer.textElement("hr", integer(sample.heartRate));
        if (sample.speedValid)
            printer.textElement("spd", defaultReal(sample.speed));
        if (sample.cadenceValid)
            printer.textElement("cad", defaultReal(sample.cadence));
        if (sample.distance != 0.0f)
            printer.textElement("dist", defaultReal(sample.distance));
        if (sample.position.isValid())
        {
            printer.textElement("lat", fixed7(sample.position.getLatitude()));
            printer.textElement("lon", fixed7(sample.position.getLongitude()));
            printer.textElement("alt", defaultReal(sample.position.getElevation()));
        }
        // The sample's seconds are shifted by the activity's UTC offset, so each sample prints its
        // local time.
        Util::DateTime local(seconds);
        local.addSeconds(utcOffset);
        printer.textElement("time", CLocaleText::isoTime(local, false));
        printer.CloseElement();
        // Ends one piece after each sample, so file output can be written while the walk goes on.
        output.piece();
    }
    printer.CloseElement();
}

void PWXCreator::printSummaryData(XMLTextPrinter& printer, const SummaryTracker& tracker)
{
    // Each group is printed only when the tracker saw that kind of value.
    if (tracker.hasHeartRate())
        printMinMaxAvg(printer, "hr", tracker.getMinHeartRate(), tracker.getMaxHeartRate(), tracker.getAverageHeartRate());
    if (tracker.hasSpeed())
        printMinMaxAvg(printer, "spd", tracker.getMinSpeed(), tracker.getMaxSpeed(), tracker.getAverageSpeed());
    if (tracker.hasCadence())
        printMinMaxAvg(printer, "cad", tracker.getMinCadence(), tracker.getMaxCadence(), tracker.getAverageCadence());
    if (tracker.hasElevation())
    {
        printer.textElement("climbingelevation", integer(tracker.getAscent()));
        printer.textElement("descendingelevation", integer(tracker.getDescent()));
    }
}

void PWXCreator::printMinMaxAvg(XMLTextPrinter& printer, const char* name, double min, double max, double avg)
{
    // Attributes come in the order max, min, avg, each with six fixed decimals; 12.5 prints as
    // 12.500000.
    printer.OpenElement(name);
    printer.PushAttribute("max", attributeReal(max).c_str());
    printer.PushAttribute("min", attributeReal(min).c_str());
    printer.PushAttribute("avg", attributeReal(avg).c_str());
    printer.CloseElement();
}
