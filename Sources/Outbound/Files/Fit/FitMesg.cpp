/*
 * Turns values given in profile units into the stored integers that Encode writes. setFieldValue
 * looks the field up in the Profile, scales and clamps the value, then replaces an earlier value
 * of the same field or appends a new one. hasField reports whether a field was set.
 */
#include "Outbound/Files/Fit/FitMesg.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace fit
{
Mesg::Mesg(std::uint16_t mesgNum) : mNum(mesgNum) {}

Mesg::~Mesg() = default;

void Mesg::setFieldValue(std::uint8_t fieldNum, double value)
{
    const FieldInfo* info = Profile::findField(mNum, fieldNum);
    if (info == nullptr)
        throw std::invalid_argument("No field " + std::to_string(fieldNum) + " in message " + std::to_string(mNum));
    if (std::isnan(value))
        return;

    // Example: an altitude of 100 m with offset 500 and scale 5 gives round(600 * 5) = 3000. An
    // altitude of -600 m gives -500, held at the low end 0.
    const double scaled = std::round((value + info->offset) * info->scale);
    const auto low = static_cast<double>(Profile::minimumOf(info->type));
    const auto high = static_cast<double>(Profile::maximumOf(info->type));
    const double held = scaled < low ? low : (scaled > high ? high : scaled);
    // Going through int64 keeps a negative held value as two's complement, so -5 for an SInt8
    // field has the low byte 0xFB that Encode writes.
    const auto stored = static_cast<std::uint64_t>(static_cast<std::int64_t>(held));

    for (Field& field : mFields)
    {
        if (field.num == fieldNum)
        {
            field.stored = stored;
            return;
        }
    }
    mFields.push_back(Field{fieldNum, info->type, stored});
}

bool Mesg::hasField(std::uint8_t fieldNum) const
{
    for (const Field& field : mFields)
        if (field.num == fieldNum)
            return true;
    return false;
}
}
