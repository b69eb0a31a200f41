/*
 * Parses a reply body into a Json::Value with a default-configured jsoncpp CharReader and reports
 * success as a bool; parse errors and any std::exception the reader throws both give false.
 */
#include "Outbound/Web/JsonReply.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string>

bool JsonReply::read(const char* begin, const char* end, Json::Value& root)
{
    try
    {
        const Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        return reader->parse(begin, end, &root, &errors);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool JsonReply::read(const QByteArray& body, Json::Value& root)
{
    return read(body.constData(), body.constData() + body.size(), root);
}
