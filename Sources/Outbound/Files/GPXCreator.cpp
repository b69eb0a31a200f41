/*
 * Streams an activity to a GPX file through XMLOutput, printing elements as they are produced.
 * create writes the declaration, the gpx root from openRoot and a metadata name taken from the
 * path. Then, for each sport, it writes one trk whose trkseg holds the trkpt elements from
 * printPoint; each point is followed by output.piece(). The flag given to the constructor decides
 * both the namespaces declared on the root and whether points carry heart rate and cadence.
 */
#include "Outbound/Files/GPXCreator.h"

#include "Outbound/Files/CLocaleText.h"
#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Outbound/Workout/WorkoutStrings.h"

#include <tinyxml2.h>

#include <vector>

namespace
{
const char* const xsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char* const xsdNamespace = "http://www.w3.org/2001/XMLSchema";
const char* const gpxNamespace = "http://www.topografix.com/GPX/1/1";
const char* const gpxSchema = "http://www.topografix.com/GPX/1/1/gpx.xsd";
const char* const gpxxNamespace = "http://www.garmin.com/xmlschemas/GpxExtensions/v3";
const char* const gpxxSchema = "http://www.garmin.com/xmlschemas/GpxExtensionsv3.xsd";
const char* const gpxtpxNamespace = "http://www.garmin.com/xmlschemas/TrackPointExtension/v1";
const char* const gpxtpxSchema = "http://www.garmin.com/xmlschemas/TrackPointExtensionv1.xsd";

// Leaves gpx open for create to close at the end. With extensions, xsi:schemaLocation lists three
// namespace and schema pairs, and the two extension prefixes are declared. Without extensions,
// only the GPX pair and the xsd prefix are written.
void openRoot(tinyxml2::XMLPrinter& printer, bool garminExtensions)
{
    printer.OpenElement("gpx");
    printer.PushAttribute("xmlns:xsi", xsiNamespace);
    if (garminExtensions)
    {
        const std::string locations = std::string(gpxNamespace) + ' ' + gpxSchema + ' ' + gpxxNamespace + ' '
                                      + gpxxSchema + ' ' + gpxtpxNamespace + ' ' + gpxtpxSchema;
        printer.PushAttribute("xsi:schemaLocation", locations.c_str());
        printer.PushAttribute("xmlns:gpxx", gpxxNamespace);
        printer.PushAttribute("xmlns:gpxtpx", gpxtpxNamespace);
    }
    else
    {
        printer.PushAttribute("xmlns:xsd", xsdNamespace);
        printer.PushAttribute("xsi:schemaLocation", (std::string(gpxNamespace) + ' ' + gpxSchema).c_str());
    }
    printer.PushAttribute("version", "1.1");
    printer.PushAttribute("creator", "Quelto");
    printer.PushAttribute("xmlns", gpxNamespace);
}

// Coordinates get six decimal places; elevation and time go through the other CLocaleText formats.
void printPoint(XMLTextPrinter& printer, const Workout::Sample& sample, bool garminExtensions)
{
    printer.OpenElement("trkpt");
    // Formatted here: tinyxml2's own double attributes carry 17 significant digits.
    printer.PushAttribute("lon", CLocaleText::fixed(sample.position.getLongitude(), 6).c_str());
    printer.PushAttribute("lat", CLocaleText::fixed(sample.position.getLatitude(), 6).c_str());
    printer.textElement("ele", CLocaleText::general(sample.position.getElevation()));
    printer.textElement("time", CLocaleText::isoTime(sample.time, true));

    // A heart rate of 0 counts as no reading. The extension block is left out when neither value
    // is present, so no empty TrackPointExtension is written.
    if (garminExtensions && (sample.heartRate != 0 || sample.cadenceValid))
    {
        printer.OpenElement("extensions");
        printer.OpenElement("gpxtpx:TrackPointExtension");
        if (sample.heartRate != 0)
            printer.textElement("gpxtpx:hr", CLocaleText::integer(sample.heartRate));
        if (sample.cadenceValid)
            printer.textElement("gpxtpx:cad", CLocaleText::general(sample.cadence));
        printer.CloseElement();
        printer.CloseElement();
    }
    printer.CloseElement();
}

// The folder's name and the file's own name, blank-separated; a bare name stays as it is.
std::string metadataName(const std::string& path)
{
    std::vector<std::string> parts;
    const std::size_t count = Util::splitText(parts, path, "\\/");
    if (count < 2)
        return path;
    return parts[count - 2] + ' ' + parts[count - 1];
}
}

GPXCreator::GPXCreator(bool garminExtensions) : mGarminExtensions(garminExtensions) {}

GPXCreator::~GPXCreator() = default;

// Returns what XMLOutput::toFile returns; the lambda only prints.
bool GPXCreator::create(const std::string& path, const Workout::WorkoutInfo& activity)
{
    // The samples are built on first request and kept in the activity; nothing else changes.
    const Workout::WorkoutInfo& samples = activity;

    // Printed as it is made, no document kept: a long activity has hundreds of thousands of
    // elements.
    return XMLOutput::toFile(path, [&](XMLOutput& output) {
        XMLTextPrinter& printer = output.printer();
        printer.declaration();
        openRoot(printer, mGarminExtensions);
        printer.OpenElement("metadata");
        printer.textElement("name", metadataName(path));
        printer.CloseElement();

        // A sport whose samples all lack a fix still gets a trk with an empty trkseg.
        for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
        {
            printer.OpenElement("trk");
            printer.textElement("name", Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)));
            printer.OpenElement("trkseg");
            for (const Workout::Sample& sample : samples.getSamples(sportIndex))
            {
                // A track point needs a place: a sample without a fix has none to give.
                if (!sample.position.isValid())
                    continue;
                printPoint(printer, sample, mGarminExtensions);
                output.piece();
            }
            // Closes trkseg, then trk; the CloseElement after the loop closes gpx.
            printer.CloseElement();
            printer.CloseElement();
        }
        printer.CloseElement();
    });
}
