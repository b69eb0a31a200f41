/*
 * Builds the default profile, compares profiles field by field, and registers the type so that Qt
 * can carry it through queued signals such as UpdatedUserProfile.
 */
#include "Stowage/UserProfile.h"

#include <algorithm>

namespace
{
const int userProfileMetaType = qRegisterMetaType<UserProfile>("UserProfile");
}

UserProfile::UserProfile()
    : isDefault(true)
    , dateOfBirth(2012, 5, 5)
    , height(1650)
    , weight(75000)
    , isMale(true)
    , language(1)
    , units(1)
    , is24hr(false)
    , completeFirstUse(true)
    , hasHeartRateZones(false)
    , heartRateZones{}
    , weekStartDay(TarrowDayOfWeek::DefaultWeekStart())
    , forceSync(false)
{
}

bool UserProfile::operator==(const UserProfile& other) const
{
    return dateOfBirth == other.dateOfBirth && height == other.height && weight == other.weight &&
           isMale == other.isMale && language == other.language && units == other.units &&
           is24hr == other.is24hr && hasHeartRateZones == other.hasHeartRateZones &&
           std::equal(std::begin(heartRateZones), std::end(heartRateZones), std::begin(other.heartRateZones)) &&
           weekStartDay == other.weekStartDay && settingsSync == other.settingsSync && forceSync == other.forceSync;
}

bool UserProfile::operator!=(const UserProfile& other) const
{
    return !(*this == other);
}
