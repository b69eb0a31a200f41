#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Position;
class XMLOutput;
class XMLTextPrinter;

namespace Workout
{
class WorkoutInfo;
}

// Writes one parsed activity as a KML 2.2 document with Google's gx extension: one track through
// all sport segments with the sensor values as gx arrays, start, end and lap markers, and the
// pauses and GPS losses as markers of their own. The document is printed as it is made.
class KMLCreator
{
public:
    KMLCreator();
    virtual ~KMLCreator();

    KMLCreator& setName(const std::string& name);
    KMLCreator& setDescription(const std::string& description);
    // KML colour: eight hex digits, alpha, blue, green, red.
    KMLCreator& setTrackColor(const std::string& color);
    KMLCreator& setTrackWidth(const std::string& width);

    // Prints the document into path (local 8-bit file name) as it is made. True only when the
    // file was opened, wholly written and closed. The samples and laps of the activity are built
    // on first request, so they may be built here. Exceptions of the model pass to the caller.
    bool create(const std::string& path, const Workout::WorkoutInfo& activity);

private:
    static void openStyle(XMLTextPrinter& printer, const std::string& id);
    static void iconStyle(XMLTextPrinter& printer, const std::string& iconAddress, const std::string& color);
    static void openFolder(XMLTextPrinter& printer, const std::string& id, const std::string& name);
    static void openPlacemark(XMLTextPrinter& printer, const std::string& name, const std::string& description,
                              const std::string& styleUrl);
    static void pointPlacemark(XMLTextPrinter& printer, const std::string& name, const std::string& styleUrl,
                               const std::string& coordinates, const std::string& description);
    static void balloon(XMLTextPrinter& printer, const std::string& text);
    // A style that holds an icon style and nothing more.
    static void iconOnlyStyle(XMLTextPrinter& printer, const std::string& id, const std::string& iconAddress);

    static std::string summaryText(const Workout::WorkoutInfo& activity);
    // Empty when no segment has laps.
    static std::string lapsBalloonText(const Workout::WorkoutInfo& activity);

    static std::string formatPoint(const Position& position);
    static std::string lapsTitle(int sportIndex, const Workout::WorkoutInfo& activity);

    void print(XMLOutput& output, const Workout::WorkoutInfo& activity);

    std::string mName;
    std::string mDescription;
    std::string mTrackColor;
    std::string mTrackWidth;
    std::string mPolyColor;
    std::string mCaloriesName;
    std::string mDistanceName;
    std::string mSpeedName;
    std::string mHeartRateName;
    std::string mCadenceName;
    std::string mPaceName;
    std::string mStepsName;
    std::string mMarkersFolderName;
    std::string mPausesFolderName;
    std::string mGpsFolderName;
    std::string mStartColor;
    std::string mEndColor;
    int mHeartRateHoldSeconds;
};
