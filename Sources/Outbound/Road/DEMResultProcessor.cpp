/*
 * Parses the elevation reply strictly and collects every altitude before touching the activity. An
 * element that is not a number anywhere in the list leaves the activity unchanged.
 */
#include "Outbound/Road/DEMResultProcessor.h"

#include "Outbound/Workout/WorkoutInfo.h"

#include <json/json.h>

#include <memory>
#include <vector>

bool DEMResultProcessor::process(const std::string& reply, Workout::WorkoutInfo* activity)
{
    if (activity == nullptr)
        return false;
    Json::CharReaderBuilder builder;
    // Rejects any text after the first JSON value, so "[1,2] x" fails.
    builder["failIfExtra"] = true;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors))
        return false;
    // A null root iterates as zero elements, so the reply "null" applies an empty list and returns
    // true.
    if (!root.isNull() && !root.isArray())
        return false;

    std::vector<double> altitudes;
    // reserve sizes the vector from the element count, so no reallocation happens during the
    // push_back loop.
    altitudes.reserve(root.size());
    for (const Json::Value& element : root)
    {
        // A word or an object where a height belongs means the reply is not what we asked for.
        if (!element.isNumeric() || element.isBool())
            return false;
        altitudes.push_back(element.asDouble());
    }
    activity->applyAltitudes(altitudes);
    return true;
}
