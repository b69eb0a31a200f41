/*
 * Parses a watch's binary settings table into a key-to-value map, lets the profile getters and
 * setters read and change numbered entries, and writes the table back. The constructor reads the
 * header, picks one- or two-byte keys from the entry count, and sets readWhole only when every
 * entry was read. getContents writes only when readWhole is set. Setters go either through
 * setValue, which only changes keys the file already holds, or through addOrSetValue, which may
 * add keys. mergeSettings copies listed keys from another parsed table into this one.
 */
#include "Stowage/SettingsFile.h"

#include "Outbound/Workout/BinaryStream.h"
#include "TarrowBase/Logger.h"

#include <stdexcept>

namespace
{
const char* const PARSE_WHERE = "Settings::SettingsFile";
const int ZONE_VALUES = 10;

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
}

SettingsFile::SettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents)
{
    const QString version = QString::fromStdString(info.getSwVersion());
    // The stream reads straight from the byte array's buffer, so contents must outlive the parse;
    // a read past the end is caught below as std::range_error.
    Util::BinaryStream stream(reinterpret_cast<const unsigned char*>(contents.constData()),
                              static_cast<unsigned int>(contents.size()));
    try
    {
        std::uint16_t count = 0;
        stream >> fileId >> count;
        // The key width follows from the count alone: 200 entries means one-byte keys and five
        // bytes per entry, while 300 entries means two-byte keys and six bytes per entry.
        is16Bit = count > MAX_8BIT_ENTRIES;
        Logger::LogInformation(PARSE_WHERE, QStringLiteral("Ver %1 File ID %2 is %3 bytes %4 entries (%5 bit)")
                                                .arg(version)
                                                .arg(fileId)
                                                .arg(contents.size())
                                                .arg(count)
                                                .arg(is16Bit ? QStringLiteral("16") : QStringLiteral("8")));
        for (unsigned int i = 0; i < count; ++i)
        {
            std::uint16_t key = 0;
            if (is16Bit)
            {
                stream >> key;
            }
            else
            {
                std::uint8_t narrow = 0;
                stream >> narrow;
                key = narrow;
            }
            // A repeated key keeps its earlier value if this one is cut off.
            std::uint32_t& value = values[key];
            // values[key] inserts the key before its value is read, so an entry whose value is cut
            // off still counts in values.size().
            stream >> value;
            Logger::LogInformation(PARSE_WHERE, QStringLiteral("%1[%2] = %3")
                                                    .arg(is16Bit ? QStringLiteral("Key16") : QStringLiteral("Key8"))
                                                    .arg(key)
                                                    .arg(value));
        }
        // Reached only when all count entries were read; getContents refuses to write without it.
        readWhole = true;
    }
    catch (const std::range_error& error)
    {
        // The object is still built from the entries read before the failure, with readWhole left
        // false.
        Logger::LogError(0, PARSE_WHERE, QStringLiteral("Failed to parse contents %1").arg(QString::fromStdString(error.what())));
    }
    Logger::LogInformation(PARSE_WHERE, QStringLiteral("Created %1 keys (16bit:%2) from ver %3 file")
                                            .arg(values.size())
                                            .arg(flag(is16Bit))
                                            .arg(version));
}

std::uint32_t SettingsFile::getValue(std::uint16_t key) const
{
    const auto found = values.find(key);
    // A stored 0 and an absent key both give 0; hasFirstTimeUseCompleted uses count() to tell them
    // apart.
    return found == values.end() ? 0 : found->second;
}

void SettingsFile::setValue(std::uint16_t key, std::uint32_t value)
{
    // Because of this lookup, setters built on setValue (date of birth, height, weight, gender,
    // language, units, clock) do nothing for keys the file never had.
    const auto found = values.find(key);
    if (found == values.end())
    {
        Logger::LogWarning("Settings::setValue", QStringLiteral("Not setting key %1").arg(key));
        return;
    }
    found->second = value;
}

// Can add keys, so a table may grow past 255 entries, or gain keys above 0xFF, which affects how
// getContents writes it.
void SettingsFile::addOrSetValue(std::uint16_t key, std::uint32_t value) { values[key] = value; }

QDate SettingsFile::getDateOfBirth() const
{
    // Absent keys give QDate(0, 0, 0), which is an invalid date.
    return QDate(static_cast<int>(getValue(KEY_BIRTH_YEAR)), static_cast<int>(getValue(KEY_BIRTH_MONTH)),
                 static_cast<int>(getValue(KEY_BIRTH_DAY)));
}

int SettingsFile::getHeight() const { return static_cast<int>(getValue(KEY_HEIGHT)); }
int SettingsFile::getWeight() const { return static_cast<int>(getValue(KEY_WEIGHT)); }
int SettingsFile::getGender() const { return static_cast<int>(getValue(KEY_GENDER)); }
int SettingsFile::getLanguage() const { return static_cast<int>(getValue(KEY_LANGUAGE)); }
int SettingsFile::getUnits() const { return static_cast<int>(getValue(KEY_UNITS)); }
int SettingsFile::get24HourClock() const { return static_cast<int>(getValue(KEY_24_HOUR_CLOCK)); }

std::vector<int> SettingsFile::getHeartRateZones() const
{
    std::vector<int> zones;
    // Only the wide files have room for the zone keys.
    if (!is16Bit)
        return zones;
    // Reads keys 255 to 264. Key 264 needs two bytes, which is why an 8-bit file gets an empty
    // vector.
    for (int i = 0; i < ZONE_VALUES; ++i)
        zones.push_back(static_cast<int>(getValue(static_cast<std::uint16_t>(KEY_FIRST_HEART_RATE_ZONE + i))));
    return zones;
}

// This format keeps no week start, so the default is always returned, and setWeekStartDay ignores
// its argument.
TarrowDayOfWeek SettingsFile::getWeekStartDay() const { return TarrowDayOfWeek::DefaultWeekStart(); }
int SettingsFile::getTimeOffsetFromUtc() const { return static_cast<int>(getValue(KEY_UTC_OFFSET)); }
int SettingsFile::getFirstTimeUseCompleted() const { return static_cast<int>(getValue(KEY_FIRST_USE_COMPLETED)); }
int SettingsFile::getHeartRateSensor() const { return static_cast<int>(getValue(KEY_HEART_RATE_SENSOR)); }
bool SettingsFile::hasFirstTimeUseCompleted() const { return values.count(KEY_FIRST_USE_COMPLETED) != 0; }

void SettingsFile::setDateOfBirth(const QDate& date)
{
    setValue(KEY_BIRTH_DAY, static_cast<std::uint32_t>(date.day()));
    setValue(KEY_BIRTH_MONTH, static_cast<std::uint32_t>(date.month()));
    setValue(KEY_BIRTH_YEAR, static_cast<std::uint32_t>(date.year()));
}

void SettingsFile::setHeight(int millimetres) { setValue(KEY_HEIGHT, static_cast<std::uint32_t>(millimetres)); }
void SettingsFile::setWeight(int grams) { setValue(KEY_WEIGHT, static_cast<std::uint32_t>(grams)); }
void SettingsFile::setGender(bool female) { setValue(KEY_GENDER, female ? 1u : 0u); }
void SettingsFile::setLanguage(int language) { setValue(KEY_LANGUAGE, static_cast<std::uint32_t>(language)); }
void SettingsFile::setUnits(int units) { setValue(KEY_UNITS, static_cast<std::uint32_t>(units)); }
void SettingsFile::set24HourClock(bool on) { setValue(KEY_24_HOUR_CLOCK, on ? 1u : 0u); }

void SettingsFile::setHeartRateZones(const std::vector<int>& zones)
{
    if (!is16Bit)
        return;
    // Stops at ten values or at the vector's end. Twelve zones write the first ten; three zones
    // update keys 255 to 257 and leave 258 to 264 unchanged.
    for (int i = 0; i < ZONE_VALUES && i < static_cast<int>(zones.size()); ++i)
        addOrSetValue(static_cast<std::uint16_t>(KEY_FIRST_HEART_RATE_ZONE + i), static_cast<std::uint32_t>(zones[i]));
}

void SettingsFile::setWeekStartDay(const TarrowDayOfWeek&) {}

int SettingsFile::roundToMinute(int seconds)
{
    // Wide arithmetic: the extreme offsets must not overflow while rounding.
    const long long value = seconds;
    // Integer division truncates toward zero, so adding 30 before dividing rounds halves up: 89
    // gives 119/60 = 1, so 60; 90 gives 120/60 = 2, so 120.
    if (value > 0)
        return static_cast<int>(((value + 30) / 60) * 60);
    // Subtracting 30 mirrors this for negative values: -89 gives -119/60 = -1, so -60; -90 gives
    // -2, so -120.
    if (value < 0)
        return static_cast<int>(((value - 30) / 60) * 60);
    return 0;
}

void SettingsFile::setTimeOffsetFromUtc(int seconds)
{
    Logger::LogInformation("SettingsFile::setTimeOffsetFromUtc", QStringLiteral("Original offset : ") + QString::number(seconds));
    // Rounds first, then calls the virtual store, so a subclass can change how the rounded value
    // is kept.
    storeUtcTimeOffsetOnWatch(roundToMinute(seconds));
}

void SettingsFile::storeUtcTimeOffsetOnWatch(int seconds)
{
    Logger::LogInformation("SettingsFile::storeUtcTimeOffsetOnWatch", QStringLiteral("Stored offset : ") + QString::number(seconds));
    // Negative offsets are stored modulo 2^32 (-3600 becomes 4294963696), and the int cast in
    // getTimeOffsetFromUtc turns them back into -3600.
    addOrSetValue(KEY_UTC_OFFSET, static_cast<std::uint32_t>(seconds));
}

void SettingsFile::setFirstTimeUseCompleted(unsigned int value) { addOrSetValue(KEY_FIRST_USE_COMPLETED, value); }
void SettingsFile::setHeartRateSensor(unsigned int choice) { addOrSetValue(KEY_HEART_RATE_SENSOR, choice); }

bool SettingsFile::markConnectedViaUsb()
{
    // True when either connection key holds a nonzero value.
    const bool changed = getValue(KEY_CONNECTED) != 0 || getValue(KEY_CONNECTED_AGAIN) != 0;
    // Both keys are cleared through setValue, so a key missing from the file stays missing.
    setValue(KEY_CONNECTED, 0);
    setValue(KEY_CONNECTED_AGAIN, 0);
    return changed;
}

// This format has no sync path; the bytes are ignored and false is returned.
bool SettingsFile::syncSettings(const QByteArray&, bool) { return false; }

void SettingsFile::getContents(QByteArray& out) const
{
    const char* const where = "Settings::SettingsFile::getContents";
    const std::size_t count = values.size();
    // Writing back a cut-short or empty table would wipe the watch's other settings.
    if (!readWhole)
    {
        Logger::LogError(0, where, QStringLiteral("Not writing contents read from a damaged file"));
        return;
    }
    if (count == 0)
    {
        Logger::LogError(0, where, QStringLiteral("Not writing a file without entries"));
        return;
    }
    // The header stores the count in 16 bits, so a larger table cannot be described.
    if (count > MAX_ENTRIES)
    {
        Logger::LogError(0, where, QStringLiteral("Not writing %1 entries: too many for the file").arg(count));
        return;
    }
    // The reader takes the key width from the count alone, so the count decides it here too.
    const bool wide = count > MAX_8BIT_ENTRIES;
    // The map is sorted, so rbegin() holds the largest key. For example, 200 entries that include
    // key 274 cannot be written with one-byte keys and are refused.
    if (!wide && values.rbegin()->first > 0xFF)
    {
        Logger::LogError(0, where, QStringLiteral("Not writing key %1 in a file of %2 entries with 8-bit keys")
                                       .arg(values.rbegin()->first)
                                       .arg(count));
        return;
    }

    // Four header bytes (two-byte file id and two-byte count), then a four-byte value plus a one-
    // or two-byte key per entry: 300 entries take 4 + 300 * 6 = 1804 bytes, and 200 entries take 4
    // + 200 * 5 = 1004.
    const unsigned int size = static_cast<unsigned int>(4 + count * (wide ? 6 : 5));
    Logger::LogInformation(where, QStringLiteral("File size %1 Num entries %2").arg(size).arg(count));
    // The buffer is zero-filled and sized exactly, so the stream writes in place and no byte is
    // left unset.
    QByteArray buffer(static_cast<int>(size), '\0');
    Util::BinaryStream stream(reinterpret_cast<unsigned char*>(buffer.data()), size);
    stream << fileId << static_cast<std::uint16_t>(count);
    for (const auto& entry : values)
    {
        // The width comes from wide, not from is16Bit, so a flag changed by mergeSettings has no
        // effect on what is written here.
        if (wide)
            stream << entry.first;
        else
            stream << static_cast<std::uint8_t>(entry.first);
        stream << entry.second;
    }
    // Appends to out rather than replacing it, so out should be empty for the bytes to be the file
    // alone.
    out.append(buffer);
}

bool SettingsFile::mergeSettings(const SettingsFile& source, const std::vector<unsigned int>& keys)
{
    const char* const where = "Settings::SettingsFile::mergeSettings";
    Logger::LogInformation(where, QStringLiteral("Merge %1 keys").arg(keys.size()));
    bool merged = false;
    for (const unsigned int listed : keys)
    {
        // Only the low 16 bits are used, so a listed 65537 is treated as key 1.
        const std::uint16_t key = static_cast<std::uint16_t>(listed & 0xFFFF);
        const auto inSource = source.values.find(key);
        const auto inHere = values.find(key);
        // Keys held only by the source are not added, and keys held only here are kept as they
        // are.
        if (inSource != source.values.end() && inHere != values.end())
        {
            Logger::LogInformation(where, QStringLiteral("Key %1 present in both set value=%2").arg(key).arg(inSource->second));
            inHere->second = inSource->second;
            // Set whenever a key is present in both tables, even when the two values were already
            // equal.
            merged = true;
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Key %1 in src:%2 in dst:%3")
                                              .arg(key)
                                              .arg(flag(inSource != source.values.end()))
                                              .arg(flag(inHere != values.end())));
        }
    }
    Logger::LogInformation(where, QStringLiteral("Merged keys. Updated: %1").arg(flag(merged)));
    // Takes on the source's two-byte flag, which switches on the heart-rate zone getters and
    // setters, but is never switched back off.
    if (source.is16Bit)
    {
        Logger::LogInformation(where, QStringLiteral("Merged from 16bit to 8bit => change to 16bit"));
        is16Bit = true;
    }
    return merged;
}
