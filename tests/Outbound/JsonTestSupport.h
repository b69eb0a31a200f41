#pragma once

// Reading the JSON documents that the Outbound tests check.

#include <QByteArray>

#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace OutboundTest
{
// The parsed document; a text that is not JSON fails the test.
inline Json::Value parseJson(const char* begin, const char* end)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(reader->parse(begin, end, &root, &errors)) << errors << "\n" << std::string(begin, end);
    return root;
}

inline Json::Value parseJson(const QByteArray& text)
{
    return parseJson(text.constData(), text.constData() + text.size());
}

inline Json::Value parseJson(const std::string& text)
{
    return parseJson(text.data(), text.data() + text.size());
}

inline Json::Value parseJson(const char* text)
{
    return parseJson(std::string(text));
}
}
