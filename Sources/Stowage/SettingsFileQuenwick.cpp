/*
 * Splits the units code across two keys, one for distance and one for weight: 0 is all metric, 1
 * all imperial, 2 metric distance with imperial weight, and 3 imperial distance with metric
 * weight.
 */
#include "Stowage/SettingsFileQuenwick.h"

SettingsFileQuenwick::SettingsFileQuenwick(const FitnessDeviceInfo& info, const QByteArray& contents)
    : SettingsFile(info, contents)
{
}

int SettingsFileQuenwick::getUnits() const
{
    const std::uint32_t distance = getValue(KEY_DISTANCE_UNIT);
    const std::uint32_t weight = getValue(KEY_WEIGHT_UNIT);
    if (distance == 0 && weight == 0)
        return 0;
    if (distance == 1 && weight == 1)
        return 1;
    if (distance == 0 && weight == 1)
        return 2;
    if (distance == 1 && weight == 0)
        return 3;
    // Any other pair, such as a stored 2, reads as code 0.
    return 0;
}

void SettingsFileQuenwick::setUnits(int units)
{
    // Code 2 gives distance 0 and weight 1. Both writes use setValue, so keys absent from the file
    // stay absent.
    setValue(KEY_DISTANCE_UNIT, (units != 0 && units != 2) ? 1u : 0u);
    setValue(KEY_WEIGHT_UNIT, (units != 0 && units != 3) ? 1u : 0u);
}
