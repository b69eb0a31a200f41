/*
 * Checks the binary key-value settings image and its two watch variants. Images are built by
 * image() in a little-endian layout: file id, entry count, then a key and a 32-bit value for each
 * entry. SettingsFile parses them, setters or a merge change them, and getContents writes them
 * back so the bytes can be compared. Damaged, overfull or unwritable tables are expected to give
 * empty output rather than a partial file. SettingsFileTavi and SettingsFileQuenwick are tested on
 * images built the same way for their time zone, week start and unit keys, and LogCapture
 * instances collect the log lines that several assertions search by category.
 */
#include "Stowage/SettingsFile.h"
#include "Stowage/SettingsFileQuenwick.h"
#include "Stowage/SettingsFileTavi.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

namespace
{
using Table = std::map<std::uint16_t, std::uint32_t>;

// Turns spaced hex text into bytes; QByteArray::fromHex skips the spaces, so test images can be
// written grouped by field.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// A file image the way the watch writes one: the key width follows the count.
QByteArray image(std::uint16_t fileId, const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries)
{
    // Keys take two bytes only when the count exceeds 255, the same rule the parser is expected to
    // use to tell the width from the count; 256 entries give wide keys even when every key fits in
    // one byte.
    const bool wide = entries.size() > 255;
    QByteArray bytes;
    // Appends the low count bytes of value, least significant byte first.
    auto put = [&bytes](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(fileId, 2);
    // Only the low two bytes of the count are written; for 256 entries that is 00 01.
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& entry : entries)
    {
        // Each entry is a key and then a value, so it takes 5 bytes narrow or 6 bytes wide; 256
        // wide entries make 4 + 256 * 6 = 1540 bytes.
        put(entry.first, wide ? 2 : 1);
        put(entry.second, 4);
    }
    return bytes;
}

// Builds consecutive keys from first to last inclusive, each with value key * 3 so values differ
// and can be checked, leaving out skip; the UINT_MAX default matches no key here. When first is 0
// the vector index equals the key, which later tests rely on.
std::vector<std::pair<std::uint16_t, std::uint32_t>> keysFrom(unsigned int first, unsigned int last, unsigned int skip = UINT_MAX)
{
    std::vector<std::pair<std::uint16_t, std::uint32_t>> entries;
    for (unsigned int key = first; key <= last; ++key)
        if (key != skip)
            entries.emplace_back(static_cast<std::uint16_t>(key), key * 3);
    return entries;
}

// Sorts entries into the map type that getValues is compared against; with a repeated key the map
// constructor keeps the first value.
Table tableOf(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries)
{
    return Table(entries.begin(), entries.end());
}

// Every file in these tests uses the same device info, and its version string appears in the
// parser log line checked below.
FitnessDeviceInfo watch()
{
    FitnessDeviceInfo info(L"MUID-1");
    info.setSwVersion("1.8.42");
    return info;
}

// Returns what getContents writes, so an empty array stands for a table that was refused.
QByteArray contentsOf(const SettingsFile& file)
{
    QByteArray out;
    file.getContents(out);
    return out;
}
}

TEST(SettingsFile, ImagesParseAndWriteBackByteForByte)
{
    const auto wide256 = keysFrom(0, 255);
    const auto wide300 = keysFrom(1, 300);
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::uint16_t fileId;
        bool is16Bit;
        Table values;
    } cases[] = {
        {"two 8-bit entries", hex("01 00 02 00 05 0a 00 00 00 06 14 00 00 00"), 1, false, {{5, 10}, {6, 20}}},
        {"largest key and value", hex("07 00 01 00 ff ff ff ff ff"), 7, false, {{255, 0xFFFFFFFFu}}},
        {"256 entries all below 256 are wide", image(0x1234, wide256), 0x1234, true, tableOf(wide256)},
        {"300 wide entries", image(9, wide300), 9, true, tableOf(wide300)},
    };
    // Each case must parse whole, report its id and key width, give the expected table and write
    // back exactly the input bytes.
    for (const auto& c : cases)
    {
        const SettingsFile file(watch(), c.bytes);
        EXPECT_TRUE(file.wasReadWhole()) << c.name;
        EXPECT_EQ(file.getFileId(), c.fileId) << c.name;
        EXPECT_EQ(file.is16BitKeys(), c.is16Bit) << c.name;
        EXPECT_EQ(file.getValues(), c.values) << c.name;
        EXPECT_EQ(contentsOf(file).toHex(), c.bytes.toHex()) << c.name;
    }
    // Locks the size arithmetic: four header bytes plus six bytes for each wide entry.
    EXPECT_EQ(image(0x1234, wide256).size(), 4 + 256 * 6);
}

TEST(SettingsFile, WritesKeysAscendingAndARepeatedKeyOnceWithItsLaterValue)
{
    // 06=20, 05=10, 06=30
    const SettingsFile file(watch(), hex("01 00 03 00 06 14 00 00 00 05 0a 00 00 00 06 1e 00 00 00"));
    // The later 06 entry wins, so key 6 holds 0x1e = 30.
    EXPECT_EQ(file.getValues(), (Table{{5, 10}, {6, 30}}));
    // Writing back sorts the keys and drops the duplicate, so the count falls from 3 to 2.
    EXPECT_EQ(contentsOf(file).toHex(), hex("01 00 02 00 05 0a 00 00 00 06 1e 00 00 00").toHex());
}

TEST(SettingsFile, DamagedImagesAreReadNoFurtherThanTheirBytesAndNeverWrittenBack)
{
    // Everything after the cut is valid data, so a reader that overruns would pick it up.
    const QByteArray whole = hex("01 00 02 00 05 0a 00 00 00 06 14 00 00 00");
    const struct
    {
        const char* name;
        int length;
        Table values;
        const char* failure;
    } cases[] = {
        {"no bytes", 0, {}, "Failed to parse contents READ (2 bytes) from binary stream. 0 bytes available"},
        {"short header", 3, {}, "Failed to parse contents READ (2 bytes) from binary stream. 1 bytes available"},
        {"count larger than the entries", 9, {{5, 10}}, "Failed to parse contents READ (1 bytes) from binary stream. 0 bytes available"},
        {"cut inside the last value", 12, {{5, 10}, {6, 0}}, "Failed to parse contents READ (4 bytes) from binary stream. 2 bytes available"},
    };
    // The header takes 4 bytes and each narrow entry 5. A length of 9 holds the header and entry
    // 5, so the next key read finds 0 bytes. A length of 12 adds key 6 and two of its four value
    // bytes, and key 6 is expected to stay with value 0.
    for (const auto& c : cases)
    {
        // A fresh capture for each case, so a message from one case cannot satisfy the next.
        LogCapture log;
        // fromRawData shares the bytes of whole, so a reader that went past length would reach the
        // rest of the valid image.
        const SettingsFile file(watch(), QByteArray::fromRawData(whole.constData(), c.length));
        EXPECT_FALSE(file.wasReadWhole()) << c.name;
        EXPECT_EQ(file.getValues(), c.values) << c.name;
        EXPECT_TRUE(log.contains("Settings::SettingsFile", c.failure)) << c.name << "\n" << log.texts("Settings::SettingsFile").join('\n').toStdString();
        // The creation line reports the number of keys actually read, not the count in the header.
        EXPECT_TRUE(log.contains("Settings::SettingsFile",
                                 QStringLiteral("Created %1 keys (16bit:0) from ver 1.8.42 file").arg(c.values.size())))
            << c.name;
        // Writing a cut table back would wipe the watch's other settings.
        EXPECT_TRUE(contentsOf(file).isEmpty()) << c.name;
    }

    // A wide count with nothing behind it.
    const SettingsFile wide(watch(), hex("01 00 00 01"));
    // 01 00 00 01 gives a count of 0x0100 = 256, so the keys are wide even though no entries
    // follow.
    EXPECT_TRUE(wide.is16BitKeys());
    EXPECT_TRUE(wide.getValues().empty());
    EXPECT_TRUE(contentsOf(wide).isEmpty());
}

TEST(SettingsFile, KeyWidthOnWriteFollowsTheCountAndUnwritableTablesGiveNothing)
{
    // 255 narrow entries plus an added key 4 must switch to 16-bit keys.
    const auto narrow = keysFrom(0, 255, 4);
    SettingsFile grown(watch(), image(5, narrow));
    // keysFrom(0, 255, 4) leaves 255 entries, one short of the wide threshold, so the image is
    // narrow.
    ASSERT_FALSE(grown.is16BitKeys());
    // This setter adds key 4, taking the table to 256 entries.
    grown.setFirstTimeUseCompleted(1);
    const QByteArray written = contentsOf(grown);
    ASSERT_EQ(written.size(), 4 + 256 * 6);
    const SettingsFile reread(watch(), written);
    // Rereading tells the width from the count, so the written image must be wide.
    EXPECT_TRUE(reread.is16BitKeys());
    EXPECT_EQ(reread.getValues(), grown.getValues());

    // A merge from a wide source flags the table wide, but two entries are still written narrow.
    SettingsFile small(watch(), hex("01 00 02 00 05 0a 00 00 00 06 14 00 00 00"));
    const SettingsFile wideSource(watch(), image(1, keysFrom(0, 299)));
    // Key 5 takes the source value 5 * 3 = 15 (0x0f), and the source's wide flag is carried over.
    small.mergeSettings(wideSource, {5});
    EXPECT_TRUE(small.is16BitKeys());
    // One-byte keys are still written because the count is 2.
    EXPECT_EQ(contentsOf(small).toHex(), hex("01 00 02 00 05 0f 00 00 00 06 14 00 00 00").toHex());
    // ... and once zone keys above 255 join a table that small, no layout holds it.
    small.setHeartRateZones({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Capture starts after the merge, so only what getContents logs is checked.
    LogCapture log;
    EXPECT_TRUE(contentsOf(small).isEmpty());
    EXPECT_FALSE(log.texts("Settings::SettingsFile::getContents").isEmpty());

    // A table without entries is not written either.
    const SettingsFile empty(watch(), hex("01 00 00 00"));
    // A zero count parses whole, yet getContents still gives nothing.
    EXPECT_TRUE(empty.wasReadWhole());
    EXPECT_TRUE(contentsOf(empty).isEmpty());
}

TEST(SettingsFile, MoreEntriesThanTheCountCanHoldAreNotWritten)
{
    // 65535 keys, leaving out the UTC offset key, fill the two-byte count exactly.
    SettingsFile full(watch(), image(1, keysFrom(0, 65535, SettingsFile::KEY_UTC_OFFSET)));
    ASSERT_EQ(full.getValues().size(), 65535u);
    EXPECT_EQ(contentsOf(full).size(), 4 + 65535 * 6);
    // Adding the offset key makes 65536 entries, which the count field cannot hold, so nothing is
    // written.
    full.setTimeOffsetFromUtc(3600);
    EXPECT_EQ(full.getValues().size(), 65536u);
    EXPECT_TRUE(contentsOf(full).isEmpty());
}

TEST(SettingsFile, SettersOnlyAddTheKeysTheyOwn)
{
    LogCapture log;
    // The image holds only key 0x19 = 25, so each setter shows whether it adds a missing key or
    // refuses it.
    SettingsFile file(watch(), hex("01 00 01 00 19 00 00 00 00"));
    file.setHeight(1800);
    // setHeight refuses a key the table lacks, logs it and leaves the table unchanged.
    EXPECT_TRUE(log.contains("Settings::setValue", "Not setting key 6"));
    EXPECT_EQ(file.getValues().count(SettingsFile::KEY_HEIGHT), 0u);

    file.setGender(true);
    EXPECT_EQ(file.getGender(), 1);
    file.setGender(false);
    EXPECT_EQ(file.getGender(), 0);

    EXPECT_FALSE(file.hasFirstTimeUseCompleted());
    file.setFirstTimeUseCompleted(1);
    // These setters add their keys even though the image held neither.
    file.setHeartRateSensor(2);
    EXPECT_TRUE(file.hasFirstTimeUseCompleted());
    EXPECT_EQ(file.getFirstTimeUseCompleted(), 1);
    EXPECT_EQ(file.getHeartRateSensor(), 2);
    // No date keys are present, so the date reads as invalid rather than as a default.
    EXPECT_FALSE(file.getDateOfBirth().isValid());
}

TEST(SettingsFile, HeartRateZonesLiveOnlyInWideFiles)
{
    const std::vector<int> zones = {100, 120, 121, 140, 141, 160, 161, 180, 181, 200};

    // Keys 240 to 255 all fit a narrow file.
    const auto narrowEntries = keysFrom(240, 255);
    SettingsFile narrow(watch(), image(1, narrowEntries));
    EXPECT_TRUE(narrow.getHeartRateZones().empty());
    // Zones are ignored in a narrow table, which stays exactly as read.
    narrow.setHeartRateZones(zones);
    EXPECT_EQ(narrow.getValues(), tableOf(narrowEntries));

    // The wide image leaves out key 260, so the zone setter must add it.
    SettingsFile wide(watch(), image(1, keysFrom(0, 299, 260)));
    wide.setHeartRateZones(zones);
    EXPECT_EQ(wide.getHeartRateZones(), zones);
    // Key 260 is expected to hold 160, the sixth zone value.
    EXPECT_EQ(wide.getValues().at(260), 160u);
}

TEST(SettingsFile, DateOfBirthAndMarkConnectedViaUsb)
{
    SettingsFile file(watch(), image(1, {{2, 0}, {22, 1}, {23, 1}, {24, 2000}, {196, 5}}));
    // Keys 22, 23 and 24 together read as 2000-01-01.
    EXPECT_EQ(file.getDateOfBirth(), QDate(2000, 1, 1));
    file.setDateOfBirth(QDate(1975, 12, 31));
    EXPECT_EQ(file.getDateOfBirth(), QDate(1975, 12, 31));

    // Keys 2 and 196 start nonzero, so the first mark clears both and reports a change; the second
    // call finds them already 0.
    EXPECT_TRUE(file.markConnectedViaUsb());
    EXPECT_EQ(file.getValues().at(2), 0u);
    EXPECT_EQ(file.getValues().at(196), 0u);
    EXPECT_FALSE(file.markConnectedViaUsb());

    LogCapture log;
    SettingsFile bare(watch(), image(1, {{5, 1}}));
    // Without keys 2 and 196 nothing is added; each refusal is logged in order and the call
    // reports no change.
    EXPECT_FALSE(bare.markConnectedViaUsb());
    EXPECT_EQ(log.texts("Settings::setValue"), (QStringList{"Not setting key 2", "Not setting key 196"}));
    EXPECT_EQ(bare.getValues().size(), 1u);
}

TEST(SettingsFile, OffsetFromUtcIsRoundedToWholeMinutes)
{
    const struct
    {
        int seconds;
        int stored;
    } cases[] = {
        {0, 0}, {29, 0}, {30, 60}, {-29, 0}, {-30, -60}, {3629, 3600}, {-3630, -3660},
        {INT_MAX, 2147483640}, {INT_MIN, -2147483640},
    };
    // Seconds round to the nearest minute, with halves away from zero: 29 gives 0, 30 gives 60 and
    // -30 gives -60. At the int limits the result stays in range: INT_MAX 2147483647 has remainder
    // 7 and becomes 2147483640, and INT_MIN becomes -2147483640.
    for (const auto& c : cases)
    {
        LogCapture log;
        SettingsFile file(watch(), image(1, {{5, 1}}));
        file.setTimeOffsetFromUtc(c.seconds);
        EXPECT_EQ(file.getTimeOffsetFromUtc(), c.stored) << c.seconds;
        // The raw input and the stored value are logged under different categories.
        EXPECT_TRUE(log.contains("SettingsFile::setTimeOffsetFromUtc", QStringLiteral("Original offset : %1").arg(c.seconds)));
        EXPECT_TRUE(log.contains("SettingsFile::storeUtcTimeOffsetOnWatch", QStringLiteral("Stored offset : %1").arg(c.stored)));
    }
}

// Key 458 needs a wide file.
static QByteArray taviImage(int offset)
{
    // With first key 0 the index is the key, so key 169 gets the offset and key 458 starts at 0,
    // which lets a store show up as 1.
    auto entries = keysFrom(0, 460);
    entries[169].second = static_cast<std::uint32_t>(offset);
    entries[458].second = 0;
    return image(1, entries);
}

TEST(SettingsFileTavi, OffsetsAreClampedToRealTimeZonesOrRefused)
{
    const char* const bounds = "SettingsFileTavi::StoreOffsetIfWithinTimeZoneRange";
    const struct
    {
        int seconds;
        bool stored;
        int offset;
    } cases[] = {
        {50460, true, 50400}, {50400, true, 50400}, {50461, false, 60},
        {-43260, true, -43200}, {-43261, false, 60}, {3629, true, 3600}, {-29, true, 0},
    };
    // Offsets round to the minute and are kept between -43200 and 50400 seconds. Up to 60 seconds
    // past a bound is clamped to it (50460 gives 50400). Anything further out is refused with a
    // log line, the old 60 stays and key 458 stays 0.
    for (const auto& c : cases)
    {
        LogCapture log;
        SettingsFileTavi file(watch(), taviImage(60));
        file.setTimeOffsetFromUtc(c.seconds);
        EXPECT_EQ(file.getTimeOffsetFromUtc(), c.offset) << c.seconds;
        // Key 458 becomes 1 only when an offset was stored.
        EXPECT_EQ(file.getValues().at(458), c.stored ? 1u : 0u) << c.seconds;
        EXPECT_EQ(log.contains(bounds, QStringLiteral("Offset (%1) out of bounds.").arg(c.seconds)), !c.stored) << c.seconds;
    }

    LogCapture log;
    SettingsFileTavi same(watch(), taviImage(3600));
    // 3610 rounds to 3600, equal to the stored offset, so nothing is written and the flag stays 0.
    same.setTimeOffsetFromUtc(3610);
    EXPECT_TRUE(log.contains("SettingsFileTavi::storeUtcTimeOffsetIfChanged", "Offset not changed : Offset (3600)"));
    EXPECT_EQ(same.getValues().at(458), 0u);

    // Without key 458 the offset is still stored.
    SettingsFileTavi noFlag(watch(), image(1, {{5, 1}}));
    // The offset is stored, but key 458 is not added.
    noFlag.setTimeOffsetFromUtc(-3600);
    EXPECT_EQ(noFlag.getTimeOffsetFromUtc(), -3600);
    EXPECT_EQ(noFlag.getValues().count(458), 0u);
}

TEST(SettingsFileTavi, WeekStartDayIsKey332)
{
    SettingsFileTavi file(watch(), image(1, keysFrom(0, 340)));
    file.setWeekStartDay(TarrowDayOfWeek::Monday());
    EXPECT_EQ(file.getValues().at(332), 1u);
    EXPECT_EQ(file.getWeekStartDay(), TarrowDayOfWeek::Monday());

    // Key 332 of a fresh table holds 996, which is no day.
    const SettingsFileTavi odd(watch(), image(1, keysFrom(0, 340)));
    // A value that is no day reads as Sunday.
    EXPECT_EQ(odd.getWeekStartDay(), TarrowDayOfWeek::Sunday());
    // The plain file has no week start day.
    SettingsFile plain(watch(), image(1, keysFrom(0, 340)));
    // The base class keeps no week start day, so its setter has no effect and its getter reports
    // Sunday.
    plain.setWeekStartDay(TarrowDayOfWeek::Friday());
    EXPECT_EQ(plain.getWeekStartDay(), TarrowDayOfWeek::Sunday());
}

TEST(SettingsFileQuenwick, UnitsAreSplitOverDistanceAndWeightKeys)
{
    const struct
    {
        int units;
        std::uint32_t distance;
        std::uint32_t weight;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}, {3, 1, 0}};
    // Units map to the values of key 3 (distance) and key 274 (weight): 0 gives (0,0), 1 gives
    // (1,1), 2 gives (0,1) and 3 gives (1,0).
    for (const auto& c : cases)
    {
        SettingsFileQuenwick file(watch(), image(1, keysFrom(0, 280)));
        file.setUnits(c.units);
        EXPECT_EQ(file.getValues().at(3), c.distance) << c.units;
        EXPECT_EQ(file.getValues().at(274), c.weight) << c.units;
        EXPECT_EQ(file.getUnits(), c.units);
    }
    auto entries = keysFrom(0, 280);
    entries[3].second = 2;
    entries[274].second = 1;
    // A distance value of 2 fits none of those pairs, so the getter falls back to 0.
    const SettingsFileQuenwick odd(watch(), image(1, entries));
    EXPECT_EQ(odd.getUnits(), 0);
}

TEST(SettingsFile, MergeKeepsTheOldValuesOfListedKeysBothTablesHold)
{
    SettingsFile fresh(watch(), image(1, {{5, 1}, {6, 2}, {7, 3}, {13, 4}}));
    const SettingsFile old(watch(), image(1, {{5, 50}, {6, 60}, {9, 90}, {13, 130}}));
    LogCapture log;
    // Only listed keys that both tables hold are copied from old, so 5, 6 and 13 take 50, 60 and
    // 130.
    EXPECT_TRUE(fresh.mergeSettings(old, {5, 6, 7, 9, 0x10000 + 13}));
    // 13 is listed through its low 16 bits; 7 and 9 are held by one table only.
    EXPECT_EQ(fresh.getValues(), (Table{{5, 50}, {6, 60}, {7, 3}, {13, 130}}));
    const QStringList lines = log.texts("Settings::SettingsFile::mergeSettings");
    EXPECT_TRUE(lines.contains("Key 7 in src:0 in dst:1"));
    EXPECT_TRUE(lines.contains("Key 9 in src:1 in dst:0"));
    EXPECT_TRUE(lines.contains("Key 5 present in both set value=50"));
    EXPECT_EQ(lines.last(), "Merged keys. Updated: 1");
    // A merge from a narrow source leaves the table narrow.
    EXPECT_FALSE(fresh.is16BitKeys());

    SettingsFile untouched(watch(), image(1, {{5, 1}}));
    // Neither listed key is in both tables, so nothing changes and the call returns false.
    EXPECT_FALSE(untouched.mergeSettings(old, {6, 7}));
    EXPECT_EQ(untouched.getValues(), (Table{{5, 1}}));
}
