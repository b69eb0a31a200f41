#pragma once

#include "Outbound/Files/Fit/FitProfile.h"

#include <cstdint>
#include <vector>

namespace fit
{
// One message to encode: its global number and the fields that were set, in the order they were
// first set. Fields are given in profile units; the profile's offset and scale turn them into the
// stored integer, rounded to the nearest and held within the base type's range.
class Mesg
{
public:
    struct Field
    {
        std::uint8_t num;
        BaseType type;
        std::uint64_t stored;  // two's complement in the low bytes for signed types
    };

    explicit Mesg(std::uint16_t mesgNum);
    virtual ~Mesg();

    std::uint16_t getNum() const { return mNum; }

    // Throws std::invalid_argument for a field the profile does not know for this message. A value
    // that is not a number leaves the field unset.
    void setFieldValue(std::uint8_t fieldNum, double value);

    bool hasField(std::uint8_t fieldNum) const;
    const std::vector<Field>& getFields() const { return mFields; }

private:
    std::uint16_t mNum;
    std::vector<Field> mFields;
};
}
