#pragma once

#include <QByteArray>

namespace Json
{
class Value;
}

// The one reader of the services' JSON replies. False when the body is not JSON; the reader's own
// limits (nesting depth) count as not JSON instead of throwing into a slot.
namespace JsonReply
{
bool read(const char* begin, const char* end, Json::Value& root);
bool read(const QByteArray& body, Json::Value& root);
}
