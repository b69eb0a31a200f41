#pragma once

#include "Stowage/ISettingsStorage.h"

#include "Tether/FitnessDeviceInfo.h"

#include <cstdint>
#include <map>
#include <vector>

// The binary settings file of watches without a REST interface: a little-endian header (file id,
// entry count) and a flat table of numbered 32-bit settings. Keys are one byte in files of up to
// 255 entries and two bytes in larger ones.
class SettingsFile : public ISettingsStorage
{
public:
    enum Key : std::uint16_t
    {
        KEY_CONNECTED = 2,
        KEY_UNITS = 3,
        KEY_FIRST_USE_COMPLETED = 4,
        KEY_WEIGHT = 5,
        KEY_HEIGHT = 6,
        KEY_LANGUAGE = 13,
        KEY_HEART_RATE_SENSOR = 14,
        KEY_BIRTH_DAY = 22,
        KEY_BIRTH_MONTH = 23,
        KEY_BIRTH_YEAR = 24,
        KEY_GENDER = 25,
        KEY_24_HOUR_CLOCK = 82,
        KEY_UTC_OFFSET = 169,
        KEY_CONNECTED_AGAIN = 196,
        KEY_FIRST_HEART_RATE_ZONE = 255 // ten keys: start and end of zones 1..5
    };

    static constexpr unsigned int MAX_8BIT_ENTRIES = 255;
    static constexpr unsigned int MAX_ENTRIES = 0xFFFF;

    SettingsFile(const FitnessDeviceInfo& info, const QByteArray& contents);
    ~SettingsFile() override = default;

    QDate getDateOfBirth() const override;
    int getHeight() const override;
    int getWeight() const override;
    int getGender() const override;
    int getLanguage() const override;
    int getUnits() const override;
    int get24HourClock() const override;
    std::vector<int> getHeartRateZones() const override;
    TarrowDayOfWeek getWeekStartDay() const override;
    int getTimeOffsetFromUtc() const override;
    int getFirstTimeUseCompleted() const override;
    int getHeartRateSensor() const override;
    bool hasFirstTimeUseCompleted() const override;

    void setDateOfBirth(const QDate& date) override;
    void setHeight(int millimetres) override;
    void setWeight(int grams) override;
    void setGender(bool female) override;
    void setLanguage(int language) override;
    void setUnits(int units) override;
    void set24HourClock(bool on) override;
    void setHeartRateZones(const std::vector<int>& zones) override;
    void setWeekStartDay(const TarrowDayOfWeek& day) override;
    void setTimeOffsetFromUtc(int seconds) override;
    void setFirstTimeUseCompleted(unsigned int value) override;
    void setHeartRateSensor(unsigned int choice) override;

    bool markConnectedViaUsb() override;
    bool syncSettings(const QByteArray& settings, bool force) override;
    // Appends nothing when the table cannot be written safely: the file was cut short, the
    // table is empty, or no key width fits its size and keys.
    void getContents(QByteArray& out) const override;

    virtual void storeUtcTimeOffsetOnWatch(int seconds);

    // For the keys of the list that both tables hold, source's values win. True when any did.
    bool mergeSettings(const SettingsFile& source, const std::vector<unsigned int>& keys);

    bool is16BitKeys() const { return is16Bit; }
    std::uint16_t getFileId() const { return fileId; }
    const std::map<std::uint16_t, std::uint32_t>& getValues() const { return values; }
    // False when the file ended before its header or its entries did.
    bool wasReadWhole() const { return readWhole; }

    // Rounds to a whole minute, halves away from zero.
    static int roundToMinute(int seconds);

protected:
    // 0 for an absent key.
    std::uint32_t getValue(std::uint16_t key) const;
    // Only replaces; an absent key is left absent (with a warning).
    void setValue(std::uint16_t key, std::uint32_t value);
    void addOrSetValue(std::uint16_t key, std::uint32_t value);

private:
    bool is16Bit = false;
    std::uint16_t fileId = 0;
    std::map<std::uint16_t, std::uint32_t> values;
    bool readWhole = false;
};
