/*
 * Unit tests for TarrowDayOfWeek's conversions from a number and from a name, which report success
 * through an optional flag, and for UserProfile's defaults, the fields its equality compares, and
 * its passage through QVariant. Each table case presets ok to the opposite of the expected value,
 * so the test only passes if the function itself sets the flag.
 */
#include "Stowage/UserProfile.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

TEST(TarrowDayOfWeek, FromUintAcceptsZeroToSixOnly)
{
    const struct
    {
        unsigned int value;
        const char* name;
        bool ok;
    } cases[] = {
        {0, "sunday", true},
        {1, "monday", true},
        {6, "saturday", true},
        {7, "sunday", false},
        {std::numeric_limits<unsigned int>::max(), "sunday", false},
    };
    for (const auto& c : cases)
    {
        bool ok = !c.ok;
        const TarrowDayOfWeek day = TarrowDayOfWeek::FromUint(c.value, &ok);
        EXPECT_EQ(day.ToString(), c.name) << c.value;
        EXPECT_EQ(ok, c.ok) << c.value;
    }
    // A null pointer for ok is accepted and must not be written through.
    TarrowDayOfWeek::FromUint(3, nullptr);  // ok may be null
    EXPECT_EQ(TarrowDayOfWeek::ConvertToUint(TarrowDayOfWeek::Saturday()), 6u);
}

TEST(TarrowDayOfWeek, FromStringMatchesTheExactLowerCaseName)
{
    const struct
    {
        const char* text;
        unsigned int day;
        bool ok;
    } cases[] = {
        {"monday", 1, true}, {"saturday", 6, true}, {"sunday", 0, true},
        {"Monday", 0, false}, {" monday", 0, false}, {"", 0, false},
    };
    for (const auto& c : cases)
    {
        bool ok = !c.ok;
        const TarrowDayOfWeek day = TarrowDayOfWeek::FromString(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(TarrowDayOfWeek::ConvertToUint(day), c.day) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_EQ(TarrowDayOfWeek::DefaultWeekStart().ToString(), "sunday");
}

TEST(UserProfile, DefaultsAndWhatEqualityLooksAt)
{
    const UserProfile base;
    EXPECT_TRUE(base.isDefault);
    EXPECT_EQ(base.dateOfBirth, QDate(2012, 5, 5));
    EXPECT_EQ(base.height, 1650);
    EXPECT_EQ(base.weight, 75000);
    EXPECT_EQ(base.units, 1);
    EXPECT_EQ(base.weekStartDay, TarrowDayOfWeek::Sunday());
    EXPECT_EQ(base, UserProfile());

    // Changing these fields leaves the profile equal to the default one, so equality does not look
    // at them.
    const std::function<void(UserProfile&)> ignored[] = {
        [](UserProfile& p) { p.isDefault = false; },
        [](UserProfile& p) { p.completeFirstUse = false; },
    };
    for (const auto& change : ignored)
    {
        UserProfile other;
        change(other);
        EXPECT_EQ(base, other);
    }

    // Each change touches a single field and must make the profiles unequal; index shows in the
    // failure output which change it was.
    const std::function<void(UserProfile&)> counted[] = {
        [](UserProfile& p) { p.heartRateZones[9] = 180; },
        [](UserProfile& p) { p.heartRateZones[0] = 1; },
        [](UserProfile& p) { p.weekStartDay = TarrowDayOfWeek::Monday(); },
        [](UserProfile& p) { p.settingsSync = QByteArray(1, '\0'); },
        [](UserProfile& p) { p.forceSync = true; },
        [](UserProfile& p) { p.isMale = false; },
        [](UserProfile& p) { p.dateOfBirth = QDate(1980, 1, 1); },
    };
    int index = 0;
    for (const auto& change : counted)
    {
        UserProfile other;
        change(other);
        EXPECT_NE(base, other) << index++;
    }
}

TEST(UserProfile, TravelsAsARegisteredMetaType)
{
    // Registration makes the type findable by its name, which queued signals and QVariant rely on.
    EXPECT_NE(QMetaType::type("UserProfile"), QMetaType::UnknownType);
    UserProfile profile;
    profile.height = 1800;
    const QVariant carried = QVariant::fromValue(profile);
    EXPECT_EQ(carried.value<UserProfile>().height, 1800);
}
