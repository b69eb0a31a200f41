/*
 * Holds a watch's settings as one owned settings message and maps the profile getters and setters
 * onto its fields. Units and heart-rate sensor codes go through small lookup tables, and the week
 * start is shifted by one between the two numberings. syncSettings replaces or merges the whole
 * message with incoming bytes, and getContents serialises it back.
 */
#include "Stowage/SettingsProtoBuf.h"

#include "settingsprotobufs.pb.h"

#include "TarrowBase/Logger.h"

using protobuf::http::settings::SettingsV1;

namespace
{
// One row of the units table: the distance and weight unit types for one units code.
struct UnitsRow
{
    protobuf::sport::UnitType distance;
    protobuf::sport::UnitType weight;
};

// Indexed by the profile's units code.
const UnitsRow UNITS_TABLE[] = {
    {protobuf::sport::UNIT_TYPE_METRIC, protobuf::sport::UNIT_TYPE_METRIC},
    {protobuf::sport::UNIT_TYPE_IMPERIAL, protobuf::sport::UNIT_TYPE_IMPERIAL},
    {protobuf::sport::UNIT_TYPE_METRIC, protobuf::sport::UNIT_TYPE_IMPERIAL},
    {protobuf::sport::UNIT_TYPE_IMPERIAL, protobuf::sport::UNIT_TYPE_METRIC},
};

// Indexed by the model's heart-rate sensor choice.
const SettingsV1::InternalExternalHeartRateType SENSOR_TABLE[] = {
    SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_OFF,
    SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_EXTERNAL_ON,
    SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_INTERNAL_ON,
};
} // namespace

SettingsProtoBuf::SettingsProtoBuf(const FitnessDeviceInfo& /*info*/, const QByteArray& contents)
    : m_message(new SettingsV1)
{
    Logger::LogInformation("SettingsProtoBuf::SettingsProtoBuf", QStringLiteral("Create settings"));
    // Damaged bytes keep what was read before the damage.
    m_message->ParsePartialFromArray(contents.constData(), contents.size());
}

SettingsProtoBuf::~SettingsProtoBuf() { delete m_message; }

QDate SettingsProtoBuf::getDateOfBirth() const
{
    const auto& profile = m_message->userprofile();
    // A missing date, or a date missing any of its parts, gives a null QDate.
    if (!profile.has_dateofbirth())
        return QDate();
    const auto& date = profile.dateofbirth();
    if (!date.has_year() || !date.has_month() || !date.has_day())
        return QDate();
    return QDate(static_cast<int>(date.year()), static_cast<int>(date.month()), static_cast<int>(date.day()));
}

int SettingsProtoBuf::getHeight() const { return m_message->userprofile().heightinmm(); }

// Unset fields return the protobuf defaults, so a profile without a weight reads as 0.
int SettingsProtoBuf::getWeight() const { return m_message->userprofile().weighting().value(); }

int SettingsProtoBuf::getGender() const
{
    // Every gender other than female reads as 0.
    return m_message->userprofile().gender() == protobuf::sport::GENDER_FEMALE ? 1 : 0;
}

int SettingsProtoBuf::getLanguage() const { return m_message->system().language(); }

int SettingsProtoBuf::getUnits() const
{
    const bool metricDistance = m_message->system().distanceinputtype() == protobuf::sport::UNIT_TYPE_METRIC;
    const bool metricWeight = m_message->system().weightinputtype() == protobuf::sport::UNIT_TYPE_METRIC;
    // Mirrors UNITS_TABLE, so setUnits(n) followed by getUnits() gives n for each code from 0 to
    // 3. Any non-metric unit type counts as imperial.
    if (metricDistance)
        return metricWeight ? 0 : 2;
    return metricWeight ? 3 : 1;
}

// Always 24-hour, and set24HourClock ignores its argument.
int SettingsProtoBuf::get24HourClock() const { return 1; }

std::vector<int> SettingsProtoBuf::getHeartRateZones() const
{
    const auto& breaks = m_message->heartratezones().interzonebreak();
    // Returns however many breaks the message holds, with no fixed count.
    return std::vector<int>(breaks.begin(), breaks.end());
}

TarrowDayOfWeek SettingsProtoBuf::getWeekStartDay() const
{
    const int stored = m_message->userprofile().firstdayofweek();
    // Day values from Sunday to Saturday are shifted down by one here and up by one in
    // setWeekStartDay; an unset or unknown day gives the default.
    if (stored >= protobuf::sport::DAY_OF_WEEK_SUNDAY && stored <= protobuf::sport::DAY_OF_WEEK_SATURDAY)
        return TarrowDayOfWeek::FromUint(static_cast<unsigned int>(stored - 1), nullptr);
    return TarrowDayOfWeek::DefaultWeekStart();
}

int SettingsProtoBuf::getTimeOffsetFromUtc() const { return m_message->system().secondsoffsetfromutc(); }

int SettingsProtoBuf::getFirstTimeUseCompleted() const { return m_message->system().firsttimeusecompleted() ? 1 : 0; }

int SettingsProtoBuf::getHeartRateSensor() const
{
    const auto& sensors = m_message->sensors();
    // The heart-rate choice is a oneof. When the other member is set, or none is, the result is 0.
    if (sensors.heartrate_case() != SettingsV1::Sensors::kInternalExternalHeartRate)
        return 0;
    switch (sensors.internalexternalheartrate())
    {
    case SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_EXTERNAL_ON:
        return 1;
    case SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_INTERNAL_ON:
        return 2;
    default:
        return 0;
    }
}

bool SettingsProtoBuf::hasFirstTimeUseCompleted() const
{
    // Tests presence only, so a stored false still counts as present.
    return m_message->has_system() && m_message->system().has_firsttimeusecompleted();
}

void SettingsProtoBuf::setDateOfBirth(const QDate& date)
{
    auto* record = m_message->mutable_userprofile()->mutable_dateofbirth();
    // Clearing first drops any other fields of the date record before the three parts are written.
    record->Clear();
    record->set_year(static_cast<unsigned int>(date.year()));
    record->set_month(static_cast<protobuf::sport::MonthOfYear>(date.month()));
    record->set_day(static_cast<unsigned int>(date.day()));
}

void SettingsProtoBuf::setHeight(int millimetres) { m_message->mutable_userprofile()->set_heightinmm(millimetres); }

void SettingsProtoBuf::setWeight(int grams)
{
    auto* weight = m_message->mutable_userprofile()->mutable_weighting();
    weight->Clear();
    weight->set_value(grams);
}

void SettingsProtoBuf::setGender(bool female)
{
    m_message->mutable_userprofile()->set_gender(female ? protobuf::sport::GENDER_FEMALE
                                                        : protobuf::sport::GENDER_MALE);
}

void SettingsProtoBuf::setLanguage(int language)
{
    // The generated setter asserts on a number outside the enumeration.
    if (!protobuf::http::HttpTypes::LanguageType_IsValid(language))
    {
        Logger::LogWarning("SettingsProtoBuf::setLanguage",
                           QStringLiteral("Unknown language %1 => language unchanged").arg(language));
        return;
    }
    m_message->mutable_system()->set_language(static_cast<protobuf::http::HttpTypes::LanguageType>(language));
}

void SettingsProtoBuf::setUnits(int units)
{
    // Codes outside 0 to 3 fall back to row 1, so 7 sets both units to imperial.
    const UnitsRow row = (units >= 0 && units <= 3) ? UNITS_TABLE[units] : UNITS_TABLE[1];
    auto* system = m_message->mutable_system();
    system->set_distanceinputtype(row.distance);
    system->set_weightinputtype(row.weight);
}

void SettingsProtoBuf::set24HourClock(bool /*on*/) {}

void SettingsProtoBuf::setHeartRateZones(const std::vector<int>& zones)
{
    // Clearing first means an empty vector leaves no zones submessage at all.
    m_message->clear_heartratezones();
    if (zones.empty())
        return;
    auto* breaks = m_message->mutable_heartratezones()->mutable_interzonebreak();
    for (int value : zones)
        breaks->Add(value);
}

void SettingsProtoBuf::setWeekStartDay(const TarrowDayOfWeek& day)
{
    const auto stored = static_cast<protobuf::sport::DayOfWeek>(TarrowDayOfWeek::ConvertToUint(day) + 1);
    m_message->mutable_userprofile()->set_firstdayofweek(stored);
}

void SettingsProtoBuf::setTimeOffsetFromUtc(int seconds)
{
    m_message->mutable_system()->set_secondsoffsetfromutc(seconds);
}

void SettingsProtoBuf::setFirstTimeUseCompleted(unsigned int value)
{
    m_message->mutable_system()->set_firsttimeusecompleted(value != 0);
}

void SettingsProtoBuf::setHeartRateSensor(unsigned int choice)
{
    // Choices of 3 or more are ignored and leave the sensors unchanged.
    if (choice >= sizeof(SENSOR_TABLE) / sizeof(SENSOR_TABLE[0]))
        return;
    // Setting this member of the oneof drops externalHeartRate.
    m_message->mutable_sensors()->set_internalexternalheartrate(SENSOR_TABLE[choice]);
}

bool SettingsProtoBuf::markConnectedViaUsb()
{
    const bool wasPresent = m_message->has_system() && m_message->system().has_hasconnectedviausbatleastonce();
    m_message->mutable_system()->set_hasconnectedviausbatleastonce(true);
    // True only when the field was absent before. A present field gives false whatever its value,
    // and it is set to true either way.
    return !wasPresent;
}

bool SettingsProtoBuf::syncSettings(const QByteArray& settings, bool force)
{
    const char* const where = "SettingsProtoBuf::syncSettings";
    SettingsV1 incoming;
    // A partial parse keeps whatever was read before any damage.
    incoming.ParsePartialFromArray(settings.constData(), settings.size());
    if (force)
    {
        Logger::LogInformation(where, QStringLiteral("FORCE new settings"));
        // CopyFrom replaces every field. MergeFrom below overwrites only the singular fields set
        // in incoming and appends its repeated fields, such as the zone breaks.
        m_message->CopyFrom(incoming);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("PATCH new settings"));
        m_message->MergeFrom(incoming);
    }
    // Always true, whether the incoming bytes were parsed fully or not.
    return true;
}

void SettingsProtoBuf::getContents(QByteArray& out) const
{
    const size_t size = m_message->ByteSizeLong();
    // Resizing to the exact size means an empty message leaves out empty.
    out.resize(static_cast<int>(size));
    if (size > 0)
        m_message->SerializePartialToArray(out.data(), static_cast<int>(size));
}
