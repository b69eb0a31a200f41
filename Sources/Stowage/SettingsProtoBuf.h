#pragma once

#include "Stowage/ISettingsStorage.h"

class FitnessDeviceInfo;

namespace protobuf { namespace http { namespace settings { class SettingsV1; } } }

// The settings of a watch with a REST interface, held as one settings message. Only the profile
// and keyed values are touched; every other field, known or not, goes back to the watch unchanged.
class SettingsProtoBuf : public ISettingsStorage
{
public:
    SettingsProtoBuf(const FitnessDeviceInfo& info, const QByteArray& contents);
    ~SettingsProtoBuf() override;

    SettingsProtoBuf(const SettingsProtoBuf&) = delete;
    SettingsProtoBuf& operator=(const SettingsProtoBuf&) = delete;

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
    // A number the schema does not know leaves the language as it is.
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
    // Overwrites out with the serialised message.
    void getContents(QByteArray& out) const override;

private:
    protobuf::http::settings::SettingsV1* m_message;
};
