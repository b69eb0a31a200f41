/*
 * Reads single values out of parsed JSON replies: member picks one named child, text and number
 * convert it under the loose rules, and integer runs number through scaled so whole and scaled
 * numbers share one rounding and range rule. On false, text, number, integer and scaled leave
 * their output as it was; member has already reset its output to null.
 */
#include "TarrowServices/ReplyFields.h"

#include <json/json.h>

#include <cmath>
#include <limits>

bool ReplyFields::member(const Json::Value& aValue, const char* aName, bool aNonObjectIsNull, Json::Value& aMember)
{
    // Reset first, so every return, the false one included, leaves null rather than whatever the
    // caller passed in.
    aMember = Json::Value();
    if (aValue.isNull())
        return true;
    if (!aValue.isObject())
        return aNonObjectIsNull;
    if (aValue.isMember(aName))
        aMember = aValue[aName];
    return true;
}

bool ReplyFields::text(const Json::Value& aValue, QString& aText)
{
    if (aValue.isNull())
        aText.clear();
    else if (aValue.isBool())
        aText = aValue.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (aValue.isString())
        aText = QString::fromStdString(aValue.asString());
    else
        return false;
    return true;
}

bool ReplyFields::number(const Json::Value& aValue, double& aNumber)
{
    if (aValue.isNull())
        aNumber = 0;
    else if (aValue.isBool())
        aNumber = aValue.asBool() ? 1 : 0;
    else if (aValue.isNumeric())
        aNumber = aValue.asDouble();
    else
        return false;
    return true;
}

bool ReplyFields::integer(const Json::Value& aValue, qint32& aNumber)
{
    double number = 0;
    return ReplyFields::number(aValue, number) && scaled(number, 1, aNumber);
}

bool ReplyFields::scaled(double aNumber, double aFactor, qint32& aResult)
{
    // 1.65 × 1000 is 1649.9999999999998 in binary: a nudge far below any real fraction keeps it 1650.
    const double product = aNumber * aFactor;
    // copysign pushes the nudge away from zero on both sides: -0.9999999 becomes -1, while -2.5
    // becomes -2.500001 and still cuts to -2.
    const double value = std::trunc(product + std::copysign(1e-6, product));
    // NaN and infinities fail isfinite. The range test is made on the cut value, so -2147483648
    // and 2147483647 themselves pass.
    if (!std::isfinite(value) || value < std::numeric_limits<qint32>::min()
        || value > std::numeric_limits<qint32>::max())
        return false;
    aResult = static_cast<qint32>(value);
    return true;
}
