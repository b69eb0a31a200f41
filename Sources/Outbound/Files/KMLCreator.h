#pragma once

#include "Outbound/Files/XMLNodeMaker.h"

#include <string>

class Position;

namespace Workout
{
class WorkoutInfo;
}

// Writes one parsed activity as a KML 2.2 document with Google's gx extension: one track through
// all sport segments with the sensor values as gx arrays, start, end and lap markers, and the
// pauses and GPS losses as markers of their own.
class KMLCreator : public XMLNodeMaker
{
public:
    KMLCreator();
    ~KMLCreator() override;

    KMLCreator& setName(const std::string& name);
    KMLCreator& setDescription(const std::string& description);
    // KML colour: eight hex digits, alpha, blue, green, red.
    KMLCreator& setTrackColor(const std::string& color);
    KMLCreator& setTrackWidth(const std::string& width);

    // Builds the document and writes it to path (local 8-bit file name). True only when the file
    // was opened, wholly written and closed. The samples and laps of the activity are built on
    // first request, so they may be built here. Exceptions of the model pass to the caller.
    bool create(const std::string& path, const Workout::WorkoutInfo& activity);

private:
    tinyxml2::XMLElement* makeStyle(const std::string& id, tinyxml2::XMLNode* child);
    tinyxml2::XMLElement* makeIconStyle(const std::string& iconAddress, const std::string& color);
    tinyxml2::XMLElement* makeFolder(const std::string& id, const std::string& name);
    tinyxml2::XMLElement* makePlacemark(const std::string& name, const std::string& description,
                                        const std::string& styleUrl);
    tinyxml2::XMLElement* makePointPlacemark(const std::string& name, const std::string& styleUrl,
                                             const std::string& coordinates, const std::string& description);
    tinyxml2::XMLElement* makeSimpleArrayField(const std::string& name, const std::string& displayName,
                                               const std::string& type);
    tinyxml2::XMLElement* makeSimpleArrayData(const std::string& name);

    tinyxml2::XMLElement* makeBalloon(const std::string& text);
    static std::string summaryText(const Workout::WorkoutInfo& activity);
    // Null when no segment has laps.
    tinyxml2::XMLElement* makeLapsBalloon(const Workout::WorkoutInfo& activity);

    static std::string formatPoint(const Position& position);
    static std::string lapsTitle(int sportIndex, const Workout::WorkoutInfo& activity);

    void build(const Workout::WorkoutInfo& activity);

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
