/*
 * Turns an activity's positions into the body of the elevation request. It walks every segment's
 * records in order and keeps only GPS updates whose smoothed position is valid. out is assigned
 * only once, after the whole walk, so an early false return leaves it as it was.
 */
#include "Outbound/Road/DEMCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <json/json.h>

bool DEMCreator::create(std::string& out, const Workout::WorkoutInfo& activity)
{
    if (activity.getSportCount() == 0 || !activity.hasGps(-1))
        return false;
    // Stays null when no position is valid; the service is then sent "null".
    Json::Value points;
    for (int sport = 0; sport < activity.getSportCount(); ++sport)
    {
        for (Workout::WorkoutInfo::Iterator it(activity, sport); !it.atEnd(); it.next())
        {
            if (!it.isGpsUpdate())
                continue;
            const Position position = it.getSmoothedPosition();
            if (!position.isValid())
                continue;
            // Each point is a two-element array with latitude first, for example [51.5, -0.12].
            Json::Value point(Json::arrayValue);
            point.append(position.getLatitude());
            point.append(position.getLongitude());
            points.append(point);
        }
    }
    JsonText::StyledWriter writer;
    // A Json::Value that was never appended to stays null, so an activity whose GPS updates are
    // all invalid still returns true.
    out = writer.write(points);
    return true;
}
