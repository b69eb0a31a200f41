/*
 * Builds a whole GPX 1.1 document in memory with tinyxml2 and saves it to a file. create writes
 * the declaration, a root whose namespace attributes depend on the garminExtensions flag, and a
 * metadata name taken from the path. It then adds one trk per sport segment, each with a single
 * trkseg holding one trkpt per sample. The flag also decides whether points carry heart rate and
 * cadence extensions. save prints the finished tree in one go and reports whether printing,
 * writing and closing all succeeded.
 */
#include "Outbound/GPXCreator.h"

#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Outbound/Workout/WorkoutStrings.h"

#include <tinyxml2.h>

#include <cstdio>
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

// The element goes after any existing children, so the order of calls is the order in the printed
// document.
tinyxml2::XMLElement* appendText(tinyxml2::XMLNode* parent, const char* name, const std::string& text)
{
    tinyxml2::XMLElement* element = parent->GetDocument()->NewElement(name);
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
    return element;
}

tinyxml2::XMLElement* appendElement(tinyxml2::XMLNode* parent, const char* name)
{
    tinyxml2::XMLElement* element = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(element);
    return element;
}

// tinyxml2 prints attributes in the order they are set, so this sequence fixes the attribute order
// of the root tag.
tinyxml2::XMLElement* makeRoot(tinyxml2::XMLDocument& document, bool garminExtensions)
{
    tinyxml2::XMLElement* root = document.NewElement("gpx");
    root->SetAttribute("xmlns:xsi", xsiNamespace);
    if (garminExtensions)
    {
        // schemaLocation is a blank-separated list of namespace and schema pairs, so the three
        // pairs are joined with single blanks.
        const std::string locations = std::string(gpxNamespace) + ' ' + gpxSchema + ' ' + gpxxNamespace + ' '
                                      + gpxxSchema + ' ' + gpxtpxNamespace + ' ' + gpxtpxSchema;
        root->SetAttribute("xsi:schemaLocation", locations.c_str());
        root->SetAttribute("xmlns:gpxx", gpxxNamespace);
        root->SetAttribute("xmlns:gpxtpx", gpxtpxNamespace);
    }
    else
    {
        root->SetAttribute("xmlns:xsd", xsdNamespace);
        root->SetAttribute("xsi:schemaLocation", (std::string(gpxNamespace) + ' ' + gpxSchema).c_str());
    }
    root->SetAttribute("version", "1.1");
    root->SetAttribute("creator", "Quelto");
    root->SetAttribute("xmlns", gpxNamespace);
    return root;
}

void appendPoint(tinyxml2::XMLElement* segment, const Workout::Sample& sample, bool garminExtensions)
{
    tinyxml2::XMLElement* point = appendElement(segment, "trkpt");
    // Formatted here: tinyxml2's own double attributes carry 17 significant digits.
    point->SetAttribute("lon", Util::toText(sample.position.getLongitude(), 10, 0, 6).c_str());
    point->SetAttribute("lat", Util::toText(sample.position.getLatitude(), 10, 0, 6).c_str());
    appendText(point, "ele", Util::toText(sample.position.getElevation()));
    appendText(point, "time", sample.time.toIsoString(true));

    // A heart rate of 0 counts as absent. A point with neither heart rate nor valid cadence gets
    // no extensions element at all, rather than an empty one.
    if (!garminExtensions || (sample.heartRate == 0 && !sample.cadenceValid))
        return;
    tinyxml2::XMLElement* extension = appendElement(appendElement(point, "extensions"), "gpxtpx:TrackPointExtension");
    if (sample.heartRate != 0)
        appendText(extension, "gpxtpx:hr", Util::toText(sample.heartRate));
    if (sample.cadenceValid)
        appendText(extension, "gpxtpx:cad", Util::toText(sample.cadence));
}

// The folder's name and the file's own name, blank-separated; a bare name stays as it is.
std::string metadataName(const std::string& path)
{
    std::vector<std::string> parts;
    const std::size_t count = Util::splitText(parts, path, "\\/");
    // For example, "a/b/c.gpx" splits on either separator into a, b and c.gpx (count 3), giving "b
    // c.gpx". "c.gpx" alone has count 1 and comes back unchanged.
    if (count < 2)
        return path;
    return parts[count - 2] + ' ' + parts[count - 1];
}

bool save(tinyxml2::XMLDocument& document, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    // compact is false, so the output is indented. All three checks run before returning, so the
    // file is closed even when printing failed.
    const bool printed = document.SaveFile(file, false) == tinyxml2::XML_SUCCESS;
    // Buffered bytes may only fail to reach the disk when the file is closed.
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return printed && written && closed;
}
}

// The flag is fixed at construction and applies to every document this creator writes.
GPXCreator::GPXCreator(bool garminExtensions) : mGarminExtensions(garminExtensions) {}

GPXCreator::~GPXCreator() = default;

bool GPXCreator::create(const std::string& path, const Workout::WorkoutInfo& activity)
{
    // The samples are built on first request and kept in the activity; nothing else changes.
    Workout::WorkoutInfo& samples = const_cast<Workout::WorkoutInfo&>(activity);

    // With processEntities true, the printer escapes markup characters in texts and attribute
    // values.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = makeRoot(document, mGarminExtensions);
    document.InsertEndChild(root);
    appendText(appendElement(root, "metadata"), "name", metadataName(path));

    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        tinyxml2::XMLElement* track = appendElement(root, "trk");
        // Each track is named after its segment's sport.
        appendText(track, "name", Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)));
        tinyxml2::XMLElement* segment = appendElement(track, "trkseg");
        for (const Workout::Sample& sample : samples.getSamples(sportIndex))
            appendPoint(segment, sample, mGarminExtensions);
    }
    // The whole document is held in memory until this point, however long the activity is.
    return save(document, path);
}
