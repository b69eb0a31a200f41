/*
 * Unit tests for the Stowage settings layer. They check how the factory picks a Sorrel, Quenwick
 * or Tavi variant from the watch's product number, and how each variant builds its settings file.
 * They also cover the merge key lists, reading and writing profiles and keyed values, cloning,
 * merging new contents and profile logging. Helpers build binary settings images from key/value
 * pairs, and FakeStorage records each setter call so tests can check what is written and in what
 * order. LogCapture collects log lines by source, and the RestEnabled fixture turns a global
 * SystemConfig flag on and back off around each of its tests.
 */
#include "Stowage/ISettingsFactory.h"
#include "Stowage/SettingsFile.h"
#include "Stowage/SettingsFileQuenwick.h"
#include "Stowage/SettingsFileTavi.h"
#include "Stowage/SettingsMergeKeys.h"
#include "Stowage/SettingsQuenwick.h"
#include "Stowage/SettingsSorrel.h"
#include "Stowage/SettingsTavi.h"

#include "TarrowBase/SystemConfig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace
{
using Entries = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

// The watch reports its product number with the bytes reversed.
FitnessDeviceInfo watchOf(unsigned int product, const char* version = "2.1.7")
{
    FitnessDeviceInfo info(L"MUID-7");
    // The id is "0x" followed by the four bytes of the product number, lowest first, each as two
    // lowercase hex digits. For example, 1003 (0x03EB) becomes "0xeb030000".
    info.setProductId(QStringLiteral("0x%1%2%3%4")
                          .arg(product & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg((product >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg((product >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg(product >> 24, 2, 16, QLatin1Char('0'))
                          .toStdString());
    // The default version lets the merge test tell which device info the settings object keeps.
    info.setSwVersion(version);
    return info;
}

// Sample product numbers, one per family, taken from the factory test's table.
const unsigned int SORREL = 1003;
const unsigned int QUENWICK = 1100;
const unsigned int TAVI = 2001;

// Writes a settings file image. It holds the header word 0x0085 and a 16-bit entry count, then for
// each entry a key of one or two bytes and a 4-byte value, all little endian.
QByteArray image(const Entries& entries)
{
    // Keys take two bytes only when there are more than 255 entries. The 14 profile entries make a
    // 4 + 14*5 = 74 byte image; the 460 wide entries make 4 + 460*6 = 2764 bytes.
    const bool wide = entries.size() > 255;
    QByteArray bytes;
    // Emits the low byte first. For example, 80000 (0x13880) with count 4 gives 80 38 01 00.
    auto put = [&bytes](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(0x0085, 2);
    // The count is cut to 16 bits; every image built here has at most 460 entries.
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& entry : entries)
    {
        put(entry.first, wide ? 2 : 1);
        put(entry.second, 4);
    }
    return bytes;
}

// A narrow file holding every profile key: 2 m tall, 80 kg, female, born 3 Apr 1990.
Entries profileEntries()
{
    // Keys ascend, and entries[0] is key 2, which the connected-watch test relies on.
    return {{2, 0},  {3, 0},   {4, 1},    {5, 80000}, {6, 2000}, {13, 4}, {14, 1},
            {22, 3}, {23, 4},  {24, 1990}, {25, 1},   {82, 1},   {169, 3600}, {196, 0}};
}

// A wide file that also holds the zones and the week start day (every key from 0 to 459).
QByteArray wideProfileImage()
{
    Entries entries;
    // Filling every key from 0 upward makes each entry's index equal its key, which the indexed
    // writes below depend on.
    for (std::uint16_t key = 0; key < 460; ++key)
        entries.emplace_back(key, 0);
    for (const auto& e : profileEntries())
        entries[e.first].second = e.second;
    // Keys 255 to 264 get zone values 100, 110, …, 190; the profile test expects zone 0 to be 100
    // and zone 9 to be 190. Key 332 set to 1 is what that test reads back as a Monday week start.
    for (int i = 0; i < 10; ++i)
        entries[255 + i].second = static_cast<std::uint32_t>(100 + 10 * i);
    entries[332].second = 1;
    return image(entries);
}

std::map<std::uint16_t, std::uint32_t> valuesIn(const QByteArray& contents)
{
    // Parses the bytes with an empty device info. Tests compare the resulting key-to-value maps,
    // so neither entry order nor key width affects the result.
    return SettingsFile(FitnessDeviceInfo(), contents).getValues();
}

// Storage that reports fixed values and records what is written to it.
struct FakeStorage : ISettingsStorage
{
    // Returned as-is by getHeartRateZones, so a test can report any number of zone values.
    std::vector<int> zones;
    // Returned by getGender; 1 makes the profile read as female.
    int gender = 0;
    // Each recording setter appends its name in call order. The zone setter records the vector's
    // size instead of the values.
    std::vector<QString> calls;
    // Hold the arguments of the last syncSettings call.
    QByteArray synced;
    bool forced = false;

    // With gender 0, these getters give the same values a default UserProfile holds (see the
    // LogProfile test). A default profile then differs from this storage only when gender is set.
    QDate getDateOfBirth() const override { return QDate(2012, 5, 5); }
    int getHeight() const override { return 1650; }
    int getWeight() const override { return 75000; }
    int getGender() const override { return gender; }
    int getLanguage() const override { return 1; }
    int getUnits() const override { return 1; }
    int get24HourClock() const override { return 0; }
    std::vector<int> getHeartRateZones() const override { return zones; }
    TarrowDayOfWeek getWeekStartDay() const override { return TarrowDayOfWeek::Sunday(); }
    int getTimeOffsetFromUtc() const override { return 0; }
    int getFirstTimeUseCompleted() const override { return 0; }
    int getHeartRateSensor() const override { return 0; }
    bool hasFirstTimeUseCompleted() const override { return false; }
    // Each setter only records a label, so tests can check which fields were written and in what
    // order.
    void setDateOfBirth(const QDate&) override { calls.push_back("dob"); }
    void setHeight(int) override { calls.push_back("height"); }
    void setWeight(int) override { calls.push_back("weight"); }
    void setGender(bool female) override { calls.push_back(female ? "female" : "male"); }
    void setLanguage(int) override { calls.push_back("language"); }
    void setUnits(int) override { calls.push_back("units"); }
    void set24HourClock(bool) override { calls.push_back("24hr"); }
    void setHeartRateZones(const std::vector<int>& values) override
    {
        calls.push_back(QStringLiteral("zones %1").arg(values.size()));
    }
    void setWeekStartDay(const TarrowDayOfWeek&) override { calls.push_back("week"); }
    // These three setters record nothing, so they never show up in the call lists.
    void setTimeOffsetFromUtc(int) override {}
    void setFirstTimeUseCompleted(unsigned int) override {}
    void setHeartRateSensor(unsigned int) override {}
    bool markConnectedViaUsb() override { return false; }
    // Always reports success and keeps the bytes and the force flag for the test to inspect.
    bool syncSettings(const QByteArray& settings, bool force) override
    {
        synced = settings;
        forced = force;
        return true;
    }
    // Leaves the output untouched.
    void getContents(QByteArray&) const override {}
};

// Settings whose storage is a FakeStorage prepared by the test.
class FakeStoredSettings : public SettingsSorrel
{
public:
    using SettingsSorrel::SettingsSorrel;
    // Handed back by the next createSettingsFile call. Tests allocate it with new and never delete
    // it themselves.
    FakeStorage* next = nullptr;
    // Ignores the device info and bytes, so setContents on this class always ends up with the
    // prepared fake.
    ISettingsStorage* createSettingsFile(const FitnessDeviceInfo&, const QByteArray&) override { return next; }
};

// The flag is global, so TearDown turns it off again to keep it from reaching later tests.
class RestEnabled : public ::testing::Test
{
protected:
    void SetUp() override { SystemConfig::SetTaviRestEnabled(true); }
    void TearDown() override { SystemConfig::SetTaviRestEnabled(false); }
};
}

TEST(SettingsFactory, ChoosesTheVariantByProductNumber)
{
    // Per the table: 1100 and 1101 are Quenwick; 2001 to 2099 and 3001 are Tavi; 1003, 1102, 2000,
    // 2100 and 0 are Sorrel. Sorrel has 274 merge keys, Quenwick 228 and Tavi 452.
    enum Kind { Sorrel, Quenwick, Tavi };
    const struct
    {
        unsigned int product;
        Kind kind;
        std::size_t mergeKeys;
    } cases[] = {
        {2011, Tavi, 452}, {1100, Quenwick, 228}, {1101, Quenwick, 228}, {2001, Tavi, 452},
        {2050, Tavi, 452}, {2099, Tavi, 452},     {3001, Tavi, 452},     {1003, Sorrel, 274},
        {1102, Sorrel, 274}, {2000, Sorrel, 274}, {2100, Sorrel, 274},   {0, Sorrel, 274},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(c.product)));
        ASSERT_NE(settings, nullptr);
        auto* base = dynamic_cast<Settings*>(settings.get());
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->getMergeKeys().size(), c.mergeKeys) << c.product;
        // Exactly one of the three casts succeeds for each case, so Tavi and Quenwick do not
        // derive from SettingsSorrel.
        EXPECT_EQ(dynamic_cast<SettingsTavi*>(base) != nullptr, c.kind == Tavi) << c.product;
        EXPECT_EQ(dynamic_cast<SettingsQuenwick*>(base) != nullptr, c.kind == Quenwick) << c.product;
        EXPECT_EQ(dynamic_cast<SettingsSorrel*>(base) != nullptr, c.kind == Sorrel) << c.product;

        // Each variant builds the settings file of its family.
        std::unique_ptr<ISettingsStorage> storage(settings->createSettingsFile(watchOf(c.product), image(profileEntries())));
        // Tavi and Quenwick files are SettingsFile subclasses; Sorrel gets a plain SettingsFile.
        EXPECT_EQ(dynamic_cast<SettingsFileTavi*>(storage.get()) != nullptr, c.kind == Tavi) << c.product;
        EXPECT_EQ(dynamic_cast<SettingsFileQuenwick*>(storage.get()) != nullptr, c.kind == Quenwick) << c.product;
        EXPECT_NE(dynamic_cast<SettingsFile*>(storage.get()), nullptr) << c.product;
    }
}

TEST(SettingsFactory, FreshObjectsHaveNoContents)
{
    for (unsigned int product : {SORREL, QUENWICK, TAVI})
    {
        std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(product)));
        // Before any setContents, an object is not updated, has empty contents and yields a
        // default profile.
        EXPECT_FALSE(settings->isUpdated()) << product;
        EXPECT_TRUE(settings->getContents().isEmpty()) << product;
        const UserProfile profile = settings->getProfile();
        EXPECT_EQ(profile, UserProfile()) << product;
        EXPECT_TRUE(profile.isDefault) << product;

        // A new capture each pass keeps each product's log lines apart.
        LogCapture log;
        unsigned int value = 77;
        // Without contents, the read fails and leaves the output at its old value of 77.
        EXPECT_FALSE(settings->getKeyValue(ISettings::KeyFirstTimeUseCompleted, value));
        EXPECT_EQ(value, 77u);
        // Both writes are ignored: the object stays not updated, and setKeyValue logs "No existing
        // contents".
        settings->setKeyValue(ISettings::KeyHeartRateSensor, 1);
        settings->setProfile(UserProfile());
        EXPECT_FALSE(settings->isUpdated());
        EXPECT_EQ(log.texts("Settings::setKeyValue"), QStringList{"No existing contents"});
        EXPECT_EQ(log.texts("Settings::getKeyValue"), QStringList{"No existing contents"});
    }
}

TEST(SettingsMergeKeys, ListsHoldEachKeyOnceAndShareTheCommonKeys)
{
    const std::vector<unsigned int>& common = SettingsMergeKeys::common();
    // Each variant list holds all 226 common keys. Sorrel adds 48, Quenwick 2 and Tavi 226, making
    // the sizes 274, 228 and 452.
    EXPECT_EQ(common.size(), 226u);
    const struct
    {
        const std::vector<unsigned int>& keys;
        std::size_t size;
        std::vector<unsigned int> in;
        std::vector<unsigned int> out;
    } cases[] = {
        {SettingsMergeKeys::sorrel(), 274, {2, 6, 294, 281, 334}, {1, 7, 275, 329, 335}},
        {SettingsMergeKeys::quenwick(), 228, {275, 276, 274}, {281, 332}},
        {SettingsMergeKeys::tavi(), 452, {332, 335, 500, 502, 511, 526}, {275, 501, 512, 527}},
    };
    for (const auto& c : cases)
    {
        // Building a set and comparing sizes proves no key appears twice.
        const std::set<unsigned int> unique(c.keys.begin(), c.keys.end());
        EXPECT_EQ(c.keys.size(), c.size);
        EXPECT_EQ(unique.size(), c.size);
        for (unsigned int key : common)
            EXPECT_EQ(unique.count(key), 1u) << key;
        for (unsigned int key : c.in)
            EXPECT_EQ(unique.count(key), 1u) << key;
        for (unsigned int key : c.out)
            EXPECT_EQ(unique.count(key), 0u) << key;
    }
}

TEST(Settings, ProfileIsReadFromTheSettingsFile)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(TAVI)));
    // Keys such as 332 do not fit in one byte, so the profile needs the wide image.
    settings->setContents(wideProfileImage());
    const UserProfile profile = settings->getProfile();
    // A profile read from real contents is never marked default.
    EXPECT_FALSE(profile.isDefault);
    EXPECT_EQ(profile.height, 2000);
    EXPECT_EQ(profile.weight, 80000);
    EXPECT_FALSE(profile.isMale);
    EXPECT_EQ(profile.language, 4);
    EXPECT_EQ(profile.units, 0);
    EXPECT_TRUE(profile.is24hr);
    EXPECT_EQ(profile.dateOfBirth, QDate(1990, 4, 3));
    EXPECT_TRUE(profile.hasHeartRateZones);
    EXPECT_EQ(profile.heartRateZones[0], 100);
    EXPECT_EQ(profile.heartRateZones[9], 190);
    EXPECT_EQ(profile.weekStartDay, TarrowDayOfWeek::Monday());
}

// Zone values are taken in pairs, at most ten. Of 11 values only 10 are kept. Of 3 values only the
// first pair is kept and the rest become zeros. All zeros or no values clear hasHeartRateZones.
TEST(Settings, ZoneValuesAreTakenInWholePairs)
{
    const struct
    {
        std::vector<int> reported;
        std::vector<int> expected;
        bool has;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {{1, 2, 3}, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases)
    {
        FakeStoredSettings settings(watchOf(SORREL));
        settings.next = new FakeStorage;
        settings.next->zones = c.reported;
        // Even empty contents go through createSettingsFile, which hands back the fake, so the
        // profile comes from its getters.
        settings.setContents(QByteArray());
        const UserProfile profile = settings.getProfile();
        EXPECT_EQ(std::vector<int>(profile.heartRateZones, profile.heartRateZones + 10), c.expected);
        EXPECT_EQ(profile.hasHeartRateZones, c.has);
    }
}

TEST(Settings, AChangedProfileIsWrittenFieldByField)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(TAVI)));
    settings->setContents(wideProfileImage());
    // Loading contents alone does not mark the object updated.
    ASSERT_FALSE(settings->isUpdated());

    UserProfile wanted;
    wanted.height = 1720;
    wanted.weight = 64500;
    wanted.isMale = true;
    wanted.language = 9;
    wanted.units = 3;
    wanted.is24hr = false;
    wanted.dateOfBirth = QDate(1984, 11, 23);
    wanted.hasHeartRateZones = true;
    // Zones 90, 102, …, 198.
    for (int i = 0; i < 10; ++i)
        wanted.heartRateZones[i] = 90 + 12 * i;
    wanted.weekStartDay = TarrowDayOfWeek::Saturday();

    settings->setProfile(wanted);
    EXPECT_TRUE(settings->isUpdated());
    EXPECT_EQ(settings->getProfile(), wanted);

    // The new values survive the trip through the file's bytes.
    std::unique_ptr<ISettings> reread(ISettingsFactory::create(watchOf(TAVI)));
    // A fresh object reading the written bytes sees the same profile, so the changes reached the
    // file image and not just a cache.
    reread->setContents(settings->getContents());
    EXPECT_EQ(reread->getProfile(), wanted);

    // And back to female: the gender is written whichever way it changes.
    wanted.isMale = false;
    // Clearing the flag first shows that the male-to-female change by itself marks the object
    // updated again.
    settings->setUpdated(false);
    settings->setProfile(wanted);
    EXPECT_TRUE(settings->isUpdated());
    EXPECT_FALSE(settings->getProfile().isMale);
}

TEST(Settings, AnEqualProfileChangesNothingAndEmptyFieldsAreKept)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(SORREL)));
    settings->setContents(image(profileEntries()));
    const QByteArray before = settings->getContents();

    LogCapture log;
    UserProfile same = settings->getProfile();
    // isDefault and completeFirstUse differ from the read profile, yet the profiles still count as
    // matching, so the comparison ignores them.
    same.isDefault = true;
    same.completeFirstUse = false;
    settings->setProfile(same);
    EXPECT_FALSE(settings->isUpdated());
    EXPECT_TRUE(log.contains("Settings::setProfile", "Profiles match => no update"));

    UserProfile blanks = settings->getProfile();
    // Zero height, zero weight and a null date count as "keep the stored value", while units 2 is
    // written. The stored height stays 2000, the weight 80000 and the date 3 Apr 1990.
    blanks.height = 0;
    blanks.weight = 0;
    blanks.dateOfBirth = QDate();
    blanks.units = 2;
    settings->setProfile(blanks);
    EXPECT_TRUE(settings->isUpdated());
    const UserProfile after = settings->getProfile();
    EXPECT_EQ(after.height, 2000);
    EXPECT_EQ(after.weight, 80000);
    EXPECT_EQ(after.dateOfBirth, QDate(1990, 4, 3));
    EXPECT_EQ(after.units, 2);
    EXPECT_NE(settings->getContents(), before);
}

TEST(Settings, ProfileWritesReachTheStorageInOrder)
{
    FakeStoredSettings settings(watchOf(SORREL));
    settings.next = new FakeStorage;
    FakeStorage* storage = settings.next;
    // With gender 1, the storage reads as female, so a default profile differs only by gender.
    storage->gender = 1;
    settings.setContents(QByteArray());

    UserProfile profile; // male, default values: differs only by gender
    settings.setProfile(profile);
    EXPECT_TRUE(settings.isUpdated());
    // Every field setter runs in this fixed order, not just the changed one. Zones are skipped
    // while hasHeartRateZones is false.
    EXPECT_EQ(storage->calls, (std::vector<QString>{"height", "weight", "male", "language", "units", "24hr", "dob", "week"}));

    storage->calls.clear();
    // Once zones are on, all ten values are written between the birth date and the week start day.
    profile.hasHeartRateZones = true;
    profile.heartRateZones[3] = 5;
    settings.setProfile(profile);
    EXPECT_EQ(storage->calls, (std::vector<QString>{"height", "weight", "male", "language", "units", "24hr", "dob", "zones 10", "week"}));
}

TEST_F(RestEnabled, TaviProfilesTravelAsASettingsMessage)
{
    class RestTavi : public SettingsTavi
    {
    public:
        using SettingsTavi::SettingsTavi;
        // Allocated with the object. createSettingsFile deletes the storage the real Tavi code
        // builds and returns this fake instead.
        FakeStorage* fake = new FakeStorage;
        ISettingsStorage* createSettingsFile(const FitnessDeviceInfo& info, const QByteArray& bytes) override
        {
            delete SettingsTavi::createSettingsFile(info, bytes);
            return fake;
        }
    };
    RestTavi settings(watchOf(TAVI));
    settings.setContents(QByteArray());
    // REST storage is in use only because the fixture turned the flag on for this Tavi object.
    ASSERT_TRUE(settings.usesRestStorage());

    UserProfile profile;
    profile.height = 1900;
    profile.settingsSync = QByteArray("\x08\x01", 2);
    profile.forceSync = true;
    LogCapture log;
    settings.setProfile(profile);
    EXPECT_TRUE(settings.isUpdated());
    // On REST storage, the profile's settingsSync bytes and forceSync flag go to syncSettings
    // unchanged, and none of the field setters run.
    EXPECT_EQ(settings.fake->synced, profile.settingsSync);
    EXPECT_TRUE(settings.fake->forced);
    EXPECT_TRUE(settings.fake->calls.empty());
    // Forced syncs are logged as FORCE; the LogProfile test shows the PATCH form used otherwise.
    EXPECT_TRUE(log.contains("SettingsTavi::setProfile", "...settingsSync 2 bytes (FORCE)"));
    EXPECT_TRUE(log.contains("SettingsTavi::setProfile", "Profile changed => update settings via REST"));
}

TEST_F(RestEnabled, RestWatchesKeepTheirSettingsAsAMessage)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(TAVI)));
    // A REST Tavi object takes its contents as a message.
    settings->setContents(QByteArray("\x0a\x00", 2));
    // The first USB connection is recorded in the message, behind the empty user profile.
    EXPECT_TRUE(settings->isUpdated());
    // Loading the 2-byte message grows it to 6 bytes and marks the object updated, so the first
    // load already changes the contents.
    EXPECT_EQ(settings->getContents(), QByteArray("\x0a\x00\x12\x02\x18\x01", 6));
    EXPECT_FALSE(settings->getProfile().isDefault);
}

TEST(Settings, KeyedValuesChangeOnlyWhenDifferent)
{
    const struct
    {
        const char* name;
        ISettings::KeyId key;
        unsigned int value;
        bool updated;
        std::uint16_t storedKey;
        std::uint32_t stored;
    } cases[] = {
        {"same offset", ISettings::KeyTimeOffsetFromUtc, 3600, false, 169, 3600},
        {"new offset", ISettings::KeyTimeOffsetFromUtc, 7200, true, 169, 7200},
        {"negative offset", ISettings::KeyTimeOffsetFromUtc, static_cast<unsigned int>(-3600), true, 169, static_cast<std::uint32_t>(-3600)},
        {"first use unchanged", ISettings::KeyFirstTimeUseCompleted, 1, false, 4, 1},
        {"first use cleared", ISettings::KeyFirstTimeUseCompleted, 0, true, 4, 0},
        {"sensor built in", ISettings::KeyHeartRateSensor, 2, true, 14, 2},
        {"sensor unchanged", ISettings::KeyHeartRateSensor, 1, false, 14, 1},
    };
    // Key ids map to file keys: time offset to 169, first use to 4 and heart rate sensor to 14.
    // Equal values leave the object not updated and log "Value unchanged".
    for (const auto& c : cases)
    {
        std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(SORREL)));
        settings->setContents(image(profileEntries()));
        LogCapture log;
        settings->setKeyValue(c.key, c.value);
        EXPECT_EQ(settings->isUpdated(), c.updated) << c.name;
        EXPECT_EQ(valuesIn(settings->getContents()).at(c.storedKey), c.stored) << c.name;
        // A change logs the key id and the new value; no change logs one fixed line instead.
        const QString expected = c.updated ? QStringLiteral("Set ISettings key %1 to value %2").arg(int(c.key)).arg(c.value)
                                           : QStringLiteral("Value unchanged => no update");
        EXPECT_EQ(log.texts("Settings::setKeyValue"), QStringList{expected}) << c.name;
    }
}

TEST(Settings, FirstUseIsTheOnlyKeyThatCanBeRead)
{
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(SORREL)));
    // The image holds only key 5, so key 4, which stores first use, is missing.
    settings->setContents(image({{5, 1}}));
    LogCapture log;
    unsigned int value = 99;
    EXPECT_FALSE(settings->getKeyValue(ISettings::KeyFirstTimeUseCompleted, value));
    EXPECT_TRUE(log.contains("Settings::getKeyValue", "Could not find Key 1"));
    // The time offset read fails too, and the output keeps its old value of 99.
    EXPECT_FALSE(settings->getKeyValue(ISettings::KeyTimeOffsetFromUtc, value));
    EXPECT_EQ(value, 99u);

    // Setting it adds the key, after which it can be read.
    settings->setKeyValue(ISettings::KeyFirstTimeUseCompleted, 1);
    // Once setKeyValue has written the key, reading it succeeds.
    EXPECT_TRUE(settings->getKeyValue(ISettings::KeyFirstTimeUseCompleted, value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(log.contains("Settings::getKeyValue", "Our ISettings key 1 is set to 1"));
}

TEST(Settings, ContentsFromAWatchThatWasConnectedAreUpdated)
{
    Entries entries = profileEntries();
    // Sets key 2 to 1, marking a file from a watch that was connected.
    entries[0].second = 1; // key 2
    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(SORREL)));
    LogCapture log;
    settings->setContents(image(entries));
    // setContents resets key 2 to 0, marks the object updated and logs "Updated 1".
    EXPECT_TRUE(settings->isUpdated());
    EXPECT_TRUE(log.contains("Settings::setContents", "Updated 1"));
    EXPECT_EQ(valuesIn(settings->getContents()).at(2), 0u);

    // Reloading the result changes nothing, so the reset only happens once.
    settings->setContents(settings->getContents());
    EXPECT_FALSE(settings->isUpdated());
}

TEST(Settings, ACloneIsIndependent)
{
    std::unique_ptr<ISettings> original(ISettingsFactory::create(watchOf(QUENWICK)));
    original->setContents(image(profileEntries()));
    // The updated flag is not copied: the clone starts out not updated.
    original->setUpdated(true);

    std::unique_ptr<ISettings> copy(original->clone());
    ASSERT_NE(dynamic_cast<SettingsQuenwick*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getContents(), original->getContents());
    EXPECT_FALSE(copy->isUpdated());

    // Key and profile writes to the copy leave the original's key 14 at 1 and its height at 2000.
    copy->setKeyValue(ISettings::KeyHeartRateSensor, 2);
    UserProfile changed = copy->getProfile();
    changed.height = 1500;
    copy->setProfile(changed);
    EXPECT_EQ(valuesIn(original->getContents()).at(14), 1u);
    EXPECT_EQ(original->getProfile().height, 2000);
    EXPECT_EQ(copy->getProfile().height, 1500);

    // Destroying one leaves the other whole.
    copy.reset();
    // The original still reads its own contents after the copy is destroyed.
    EXPECT_EQ(original->getProfile().weight, 80000);

    std::unique_ptr<ISettings> empty(ISettingsFactory::create(watchOf(SORREL)));
    std::unique_ptr<ISettings> emptyCopy(empty->clone());
    EXPECT_TRUE(emptyCopy->getContents().isEmpty());
    // Unlike a fresh object, a clone of an empty object gives a non-default profile.
    EXPECT_FALSE(emptyCopy->getProfile().isDefault); // built from empty contents
}

TEST(Settings, MergeKeepsTheUsersValuesInNewContents)
{
    // New firmware's default file: default body values and a key the old file lacks.
    const Entries defaults = {{2, 0}, {4, 0}, {5, 75000}, {6, 1650}, {7, 1}, {25, 0}, {196, 0}, {87, 5}};
    // A version that differs from the default "2.1.7".
    FitnessDeviceInfo newer = watchOf(SORREL, "2.2.0");

    std::unique_ptr<ISettings> settings(ISettingsFactory::create(watchOf(SORREL)));
    LogCapture log;
    // With no contents yet, merging just sets them and takes the given device info, version 2.2.0.
    settings->mergeContents(newer, image(profileEntries()));
    EXPECT_TRUE(log.contains("Settings::mergeContents", "No existing contents => set"));
    EXPECT_EQ(dynamic_cast<Settings*>(settings.get())->getDeviceInfo().getSwVersion(), "2.2.0");

    settings->setUpdated(false);
    settings->mergeContents(watchOf(SORREL, "2.3.0"), image(defaults));
    // The result holds only the new file's keys. Merge keys that both files hold take the old
    // values: for example, key 5 goes from 75000 back to 80000. Old-only keys such as 169 are
    // dropped, and the device info stays at 2.2.0.
    EXPECT_TRUE(settings->isUpdated());
    // 4, 5, 6 and 25 are merge keys both files hold; 7 and 87 are kept from the new file.
    EXPECT_EQ(valuesIn(settings->getContents()),
              (std::map<std::uint16_t, std::uint32_t>{{2, 0}, {4, 1}, {5, 80000}, {6, 2000}, {7, 1}, {25, 1}, {87, 5}, {196, 0}}));
    EXPECT_EQ(dynamic_cast<Settings*>(settings.get())->getDeviceInfo().getSwVersion(), "2.2.0");

    settings->setUpdated(true);
    // The new file holds only key 7, which is not a Sorrel merge key. The contents become that
    // file, and the updated flag is cleared even though it was set.
    settings->mergeContents(newer, image({{7, 2}}));
    EXPECT_FALSE(settings->isUpdated());
    EXPECT_EQ(valuesIn(settings->getContents()), (std::map<std::uint16_t, std::uint32_t>{{7, 2}}));
}

TEST(Settings, LogProfileWritesEveryFieldInTheCLocale)
{
    LogCapture log;
    UserProfile profile;
    profile.isMale = false;
    profile.hasHeartRateZones = true;
    profile.weekStartDay = TarrowDayOfWeek::Tuesday();
    // A static call, so no settings object is needed. Dates are written in the C locale, as in
    // "Sat May 5 2012".
    Settings::LogProfile("Where::here", profile);
    EXPECT_EQ(log.texts("Where::here"),
              QStringList{"Hgt 1650 Wgt 75000 DOB Sat May 5 2012 Male 0 Lng 1 Unt 1 24hr 0 hZone 1 weekStartDay tuesday"});

    LogCapture withSync;
    profile.settingsSync = QByteArray("\x0a\xff", 2);
    Settings::LogProfile("Where::here", profile);
    const QStringList lines = withSync.texts("Where::here");
    // A non-empty settingsSync adds two lines: its size, tagged PATCH when forceSync is false,
    // then its bytes in hex.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "...settingsSync 2 bytes (PATCH)");
    EXPECT_EQ(lines[2], "...0aff");
}

TEST(Settings, StoragesOtherThanSettingsFilesAreNotMerged)
{
    FakeStoredSettings settings(watchOf(SORREL));
    settings.next = new FakeStorage;
    settings.setContents(QByteArray());
    // Changed after setContents, so the object reads this storage live and its profile turns
    // female.
    settings.next->gender = 1; // the storage the object owns now

    settings.next = new FakeStorage; // the one the merge would build
    LogCapture log;
    // The storage the object holds is not a SettingsFile, so the merge leaves the contents alone
    // and logs that only settings files merge.
    settings.mergeContents(watchOf(SORREL), image(profileEntries()));
    EXPECT_TRUE(log.contains("Settings::mergeContents", "Only settings files merge => contents kept"));
    EXPECT_FALSE(settings.isUpdated());
    // The profile still comes from the first storage, whose gender is 1, so the contents were
    // kept.
    EXPECT_FALSE(settings.getProfile().isMale);
}
