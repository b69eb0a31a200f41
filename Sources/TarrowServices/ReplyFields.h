#pragma once

#include <QString>
#include <QtGlobal>

namespace Json
{
class Value;
}

// Typed reads of the account services' JSON replies, with the loose rules they have always been
// read with: a missing member is null, null reads as an empty text or 0, a boolean as "true" or
// "false" or as 1 or 0. Every other mismatch is a bad reply: the read answers false.
namespace ReplyFields
{
// The member aName of aValue; null when absent or when aValue is null. A value that is neither
// null nor an object answers false unless aNonObjectIsNull.
bool member(const Json::Value& aValue, const char* aName, bool aNonObjectIsNull, Json::Value& aMember);
// A string as it is.
bool text(const Json::Value& aValue, QString& aText);
bool number(const Json::Value& aValue, double& aNumber);
// A number within the 32-bit range, any fraction cut off toward zero.
bool integer(const Json::Value& aValue, qint32& aNumber);
// aNumber × aFactor, the fraction cut off toward zero; false outside the 32-bit range.
bool scaled(double aNumber, double aFactor, qint32& aResult);
}
